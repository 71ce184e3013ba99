#pragma once

#include "gui/shell/messagedialog.h"

#include <QObject>
#include <QPointer>

// One message box that code on any thread shows; the answer comes back
// through finished(int): 1 after OK or Continue, 0 after Cancel or Escape.
class MessageController : public QObject
{
    Q_OBJECT
public:
    MessageController(MessageDialog::Icon icon, const MessageDialog::Buttons& buttons, const QString& text,
                      const QString& details);
    ~MessageController() override;

    void show();
    // The box on screen; null before the first display and once it finished.
    MessageDialog* dialogShown() const { return dialog; }

signals:
    void display();
    void finished(int result);

public slots:
    void displayDialog();

private:
    // Guarded: the box deletes itself once finished, and a later show()
    // builds a new one.
    QPointer<MessageDialog> dialog;
    const MessageDialog::Icon icon;
    const MessageDialog::Buttons buttons;
    const QString text;
    const QString details;
};
