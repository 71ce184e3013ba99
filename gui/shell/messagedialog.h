#pragma once

#include "gui/stylesheetdialog.h"

#include <QFlags>

class QLabel;
class QPushButton;
class QScrollArea;
class QTextBrowser;

// The program's message box: an icon with a one-word heading, a message, an
// optional details text behind a Details button, and any of the buttons OK,
// Continue and Cancel. Texts are shown as plain text. Boxes made with new are
// given Qt::WA_DeleteOnClose by whoever shows them; one on the stack runs exec().
class MessageDialog : public StyleSheetDialog
{
    Q_OBJECT
public:
    enum Icon
    {
        Info = 0,
        Alert = 1,
        Error = 2,
        Information = Info,
        Warning = Alert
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
    // Shows a new box from any thread, on the GUI thread; no access to it.
    static void create(Icon icon, const Buttons& buttons, const QString& text, QWidget* parent);

    QPushButton* button(Button which) const;
    QPushButton* detailsButton() const { return detailBtn_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* textLabel() const { return message_; }
    QLabel* iconLabel() const { return icon_; }
    QTextBrowser* detailsText() const { return detailText_; }
    QScrollArea* detailsArea() const { return scrollArea_; }

public slots:
    void updateDetails();

private:
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QTextBrowser* detailText_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* detailBtn_ = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MessageDialog::Buttons)
