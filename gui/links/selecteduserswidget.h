#pragma once

#include "gui/links/linkrecords.h"

#include <QVector>
#include <QWidget>

class QFrame;
class QPushButton;
class QVBoxLayout;
class ShareLinkEmailWidget;

// The page listing every selected recipient, with a phone field each when
// the link is protected by an SMS code, and a remove button per row.
class SelectedUsersWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SelectedUsersWidget(ShareLinkEmailWidget* owner);

    void updateUserList(const QVector<UserInfo>& users, bool phones);
    void showMoveBackButton();
    // Kept without a caller: the counterpart of showMoveBackButton.
    void hideMoveBackButton();

signals:
    void userRemoved(int index);
    void returnToEmailWidget();

public slots:
    void onRemoveButtonClicked();
    void onReturnButtonClicked();

private:
    ShareLinkEmailWidget* owner;
    QVector<QWidget*> rows;
    QVector<QFrame*> separators;
    QPushButton* moveBackButton;
    QVBoxLayout* listLayout;
};
