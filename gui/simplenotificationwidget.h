#pragma once

#include "gui/customwidget.h"

class QLabel;

// One card of the notification popup: logo or icon, title, message and the
// product's name. Texts are shown as plain text.
class SimpleNotificationWidget : public CustomWidget
{
    Q_OBJECT
public:
    SimpleNotificationWidget(const QString& title, const QString& msg, const QString& icon);

    QLabel* iconLabel() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
};
