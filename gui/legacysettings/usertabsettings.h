#pragma once

#include "gui/tolvanetabs.h"
#include "storage/userconfig.h"

class ConnectionPanel;
class QLabel;
class QPushButton;
class TolvaneButton;

// The account view: platform address, user name and three actions.
class UserInfosPanel : public QWidget
{
    Q_OBJECT
public:
    explicit UserInfosPanel(QWidget* parent);
    void init(const userconfig& config);

public slots:
    void resetConfigButtonClicked();
    void repairConfigButtonClicked();
    void quitTolvaneButtonClicked();

private:
    void show_lines(const QString& host, const QString& user, int margin);

    TolvaneButton* reset_button;
    QPushButton* repair_button;
    TolvaneButton* quit_button;
    QLabel* account_label;
};

// The User page: the sign-in form until the account was ever connected,
// the account view afterwards.
class UserTabSettings : public TolvaneTabMenuContainer
{
    Q_OBJECT
public:
    explicit UserTabSettings(QWidget* parent);
    void show_tab() override;

private:
    ConnectionPanel* connection_panel;
    UserInfosPanel* infos_panel;
};
