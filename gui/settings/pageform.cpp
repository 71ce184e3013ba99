/*
 * Builds the small widgets of the settings forms, so that their look is decided in one place. Each
 * builder gives the new widget to the parent it receives, names it, and marks it with class words
 * or a local style sheet. Captions given as a key go through text(), which asks the translation
 * manager; label() takes text that is ready to show.
 */
#include "gui/settings/pageform.h"

#include "MiscClasses/internationalizationmanager.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pageform {

void set_class(QWidget* widget, const char* words)
{
    widget->setProperty("class", QString::fromLatin1(words));
}

QString text(const char* key)
{
    return internationalizationmanager::get(QString::fromLatin1(key));
}

QFrame* borderless_frame(QWidget* parent, const QString& name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    // The sheet selects by object name, so only this frame loses its border and the widgets inside
    // it keep theirs.
    frame->setStyleSheet(QStringLiteral("#%1 { border: none; }").arg(name));
    return frame;
}

QCheckBox* check_box(QWidget* parent, const QString& name, const char* key, int pointSize)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    set_class(box, "Body");
    // A null key leaves the box without a caption; nothing is looked up for it.
    if (key != nullptr)
        box->setText(text(key));
    QFont font = box->font();
    font.setPointSize(pointSize);
    font.setBold(false);
    box->setFont(font);
    box->setStyleSheet(QStringLiteral("QCheckBox::indicator { margin-right: 5px; }"));
    return box;
}

QLabel* label(QWidget* parent, const QString& name, const QString& text, const char* words)
{
    auto* shown = new QLabel(parent);
    shown->setObjectName(name);
    // By default a QLabel guesses whether its text is rich text; in plain mode markup characters
    // are shown as typed.
    shown->setTextFormat(Qt::PlainText);
    shown->setText(text);
    set_class(shown, words);
    return shown;
}

QLineEdit* line_input(QWidget* parent, const QString& name)
{
    auto* input = new QLineEdit(parent);
    input->setObjectName(name);
    set_class(input, "LineInput small");
    input->setMaximumHeight(24);
    return input;
}

QPushButton* button(QWidget* parent, const QString& name, const char* key, const char* words)
{
    auto* pushed = new QPushButton(text(key), parent);
    pushed->setObjectName(name);
    set_class(pushed, words);
    pushed->setMaximumHeight(25);
    return pushed;
}

void margins(QBoxLayout* layout, int left, int top, int right, int bottom, int spacing)
{
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
}

} // namespace pageform
