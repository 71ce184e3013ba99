/*
 * Declares the page of on/off options and the controller that holds their values. The page reports
 * what the user changes through its signals; the controller's inline slots each put one value into
 * own, a separate userconfig, so these slots leave the record behind dialogRecord untouched.
 */
#pragma once

#include "gui/customwidget.h"
#include "gui/widgetcontroller.h"
#include "storage/userconfig.h"

#include <QFutureWatcher>
#include <memory>

class QCheckBox;
class QPushButton;

// The General tab: the on/off options and the support report button.
class GeneralSettingWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit GeneralSettingWidget(QWidget* parent);

    // The configuration is locked: the options cannot be changed.
    void setLocked(bool locked);

signals:
    void startupEnabled(bool);
    void notificationsEnabled(bool);
    void officeLockEnabled(bool);
    void errorReportsEnabled(bool);
    void helpersEnabled(bool);
    void configLockEnabled(bool);
    void errorReportButtonClicked();

public slots:
    void enableStartup(bool value);
    void enableNotifications(bool value);
    void enableOfficeLock(bool value);
    void enableErrorReports(bool value);
    void enableHelpers(bool value);
    void enableConfigLock(bool value);
    void enableReportButton(bool value);

private:
    // None of these pointers has an initialiser, so the constructor must set them before a slot
    // uses them.
    QCheckBox* startupCheck;
    QCheckBox* notifCheck;
    QCheckBox* fileLockCheck;
    QCheckBox* errorCheck;
    QCheckBox* configLockCheck;
    QPushButton* reportBtn;
};

class GeneralSettingController : public WidgetController
{
    Q_OBJECT
public:
    GeneralSettingController(userconfig& record, QWidget* parent);
    GeneralSettingController(userconfig& record, GeneralSettingWidget* widget);

signals:
    void startupEnabled(bool);
    void notificationsEnabled(bool);
    void officeLockEnabled(bool);
    void errorReportsEnabled(bool);
    void helpersEnabled(bool);
    void configLockEnabled(bool);
    void reportButtonEnabled(bool);

public slots:
    void enableStartup(bool value) { own.startupLaunch = value; }
    void enableNotifications(bool value) { own.transfersNotifications = value; }
    // The names differ here: the office lock is the autoLock field, the one SettingController
    // passes to set_auto_lock on close.
    void enableOfficeLock(bool value) { own.autoLock = value; }
    void enableErrorReports(bool value) { own.acceptReports = value; }
    void enableHelpers(bool value) { own.helper = value; }
    // Changes own only. The proxy page reads isConfigLocked from the shared record, so this slot
    // alone locks nothing there.
    void enableConfigLock(bool value) { own.isConfigLocked = value; }
    void sendErrorReport();
    void saveChanges();
    void enableReportButton();

private:
    void wire(GeneralSettingWidget* page);

    // Not owned: SettingController passes in its own record, which has to stay alive for as long
    // as this pointer is used.
    userconfig* dialogRecord;
    userconfig own;
    // Outlives the page while a report runs: it only re-enables the button.
    QFutureWatcher<void>* watcher = nullptr;
};
