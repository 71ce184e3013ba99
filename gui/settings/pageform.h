#pragma once

#include <QString>

class QBoxLayout;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Small builders the settings pages share for their forms.
namespace pageform {

// Sets the "class" words the application style sheet matches.
void set_class(QWidget* widget, const char* words);
QString text(const char* key);
// A raised styled panel whose local sheet removes its own border.
QFrame* borderless_frame(QWidget* parent, const QString& name);
QCheckBox* check_box(QWidget* parent, const QString& name, const char* key, int pointSize);
QLabel* label(QWidget* parent, const QString& name, const QString& text, const char* words);
QLineEdit* line_input(QWidget* parent, const QString& name);
QPushButton* button(QWidget* parent, const QString& name, const char* key, const char* words);
void margins(QBoxLayout* layout, int left, int top, int right, int bottom, int spacing);

} // namespace pageform
