#pragma once

#include "gui/stylesheetdialog.h"

#include <QFlags>

class QLabel;
class QPushButton;

// A message box in the newer windows' frame: an icon, a title by kind, a
// plain text with optional details, and OK / Cancel / Continue buttons.
class MessageDialog : public StyleSheetDialog
{
    Q_OBJECT
public:
    enum Icon
    {
        Information = 0,
        Warning = 1,
        Error = 2
    };
    enum Button
    {
        Ok = 1,
        Cancel = 2,
        Continue = 4
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    MessageDialog(Icon icon, const Buttons& buttons, const QString& text, QWidget* parent);

    void setDetails(const QString& details);
    QPushButton* button(Button which) const;
    QLabel* titleLabel() const { return title_; }
    QLabel* textLabel() const { return text_; }
    QLabel* detailsLabel() const { return details_; }

private:
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* details_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* continue_ = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MessageDialog::Buttons)
