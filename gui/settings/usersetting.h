#pragma once

#include "gui/widgetcontroller.h"
#include "storage/userconfig.h"

#include <QWidget>

class QLineEdit;
class QPushButton;

// The User tab: platform and login (read-only), Reset and Repair.
class UserSettingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit UserSettingWidget(QWidget* parent);

    void setPlatformAddress(const QString& address);
    void setUsername(const QString& name);
    // The configuration is locked: Reset and Repair are refused.
    void setLocked(bool locked);

signals:
    void resetButtonClicked();
    void repairButtonClicked();

private:
    QLineEdit* addrInput;
    QLineEdit* idInput;
    QPushButton* resetBtn;
    QPushButton* repairBtn;
};

class UserSettingController : public WidgetController
{
    Q_OBJECT
public:
    UserSettingController(const userconfig& record, QWidget* parent);
    UserSettingController(const userconfig& record, UserSettingWidget* widget);

public slots:
    void resetConfig();
    void repairConfig();
};
