/*
 * Runs the settings dialog on a working copy of the configuration. create() refuses a second
 * dialog while one is open, and init() copies the record, builds the five page controllers on that
 * copy and puts their widgets into the shell as tabs. Closing the shell leads to onClose, which
 * stores the copy either in the caller's record or through the configuration manager.
 */
#include "gui/settings/settingcontroller.h"

#include "gui/settings/bandwidthsetting.h"
#include "gui/settings/foldersetting.h"
#include "gui/settings/generalsetting.h"
#include "gui/settings/pageform.h"
#include "gui/settings/proxysetting.h"
#include "gui/settings/settingservices.h"
#include "gui/settings/settingwidget.h"
#include "gui/settings/usersetting.h"
#include "storage/configurationmanager.h"
#include "storage/dblog.h"

// Holds 0 or 1: create() sets it and onClose() clears it.
int SettingController::_instanceCount = 0;

SettingController::SettingController(SettingWidget* shell, QObject* parent)
    : WidgetController(shell, parent), shell(shell)
{
    // The pages keep references to the record: the controller goes only
    // after the shell's last close.
    connect(shell, &QObject::destroyed, this, &QObject::deleteLater);
}

SettingController* SettingController::create(QWidget* parent, int pages, userconfig* record)
{
    if (_instanceCount != 0)
        return nullptr;
    _instanceCount = 1;
    // The shell has no parent widget: under a dialog's widget the controller
    // would find that dialog and show the shell inside it.
    auto* controller = new SettingController(new SettingWidget(nullptr), parent);
    controller->init(pages, record);
    return controller;
}

void SettingController::init(int pages, userconfig* record)
{
    callerRecord = record;
    // Without a caller's record the pages start from the manager's current configuration. Either
    // way they work on this copy, and callerRecord decides later where it goes.
    dialogRecord = record != nullptr ? *record : configurationmanager::get_instance()->get_config();

    auto* general = new GeneralSettingController(dialogRecord, shell);
    auto* user = new UserSettingController(dialogRecord, shell);
    auto* folders = new FolderSettingController(dialogRecord, shell);
    auto* bandwidth = new BandwidthSettingController(dialogRecord, shell);
    auto* proxy = new ProxySettingController(dialogRecord, shell);
    // The order must follow the SettingPage bits, as position n is tested with 1 << n. With pages
    // = 18 (User and Proxy), positions 1 and 4 are switched on.
    WidgetController* const ordered[] = {general, user, folders, bandwidth, proxy};
    for (int position = 0; position < 5; ++position) {
        ordered[position]->setParent(this);
        shell->addTab(position, ordered[position]->widget(), (pages & (1 << position)) != 0);
    }
    // Opens the lowest requested page, position 1 for pages = 18. With none of the five bits set,
    // no tab is selected here.
    for (int position = 0; position < 5; ++position) {
        if ((pages & (1 << position)) != 0) {
            shell->selectTab(position);
            break;
        }
    }
    connect(proxy, &ProxySettingController::closed, shell, &QWidget::close);
    connect(shell, &CustomWidget::closed, this, &SettingController::onClose);
}

void SettingController::onClose()
{
    // A repeated closed signal finds the count at 0 and does not store the record a second time.
    if (_instanceCount == 0)
        return;
    saveChanges();
    _instanceCount = 0;
}

void SettingController::saveChanges()
{
    if (callerRecord != nullptr) {
        *callerRecord = dialogRecord;
    } else {
        auto* manager = configurationmanager::get_instance();
        manager->set_launch_at_startup(dialogRecord.startupLaunch);
        manager->set_transfers_notifications(dialogRecord.transfersNotifications);
        manager->set_auto_lock(dialogRecord.autoLock);
        manager->set_accept_reports(dialogRecord.acceptReports);
        manager->set_helper(dialogRecord.helper, true);
        manager->set_config_locked(dialogRecord.isConfigLocked);
        manager->set_proxy(dialogRecord.proxy);
        manager->change_speed_limits(dialogRecord.limitUpload, dialogRecord.maxUpload,
                                     dialogRecord.limitDownload, dialogRecord.maxDownload);
        // The setters above have already changed the manager, and a failed write does not undo
        // them; the failure is logged and shown to the user.
        if (!manager->save_config_file()) {
            dblog::write(dblog::error, "[GUI] Echec de l'enregistrement des parametres dans config.db");
            settingservices::messages()->warn(pageform::text("SETTINGS_SAVE_FAILED"));
        }
    }
    // During the dialog's own destruction its window is already hidden.
    QWidget* window = shell->window();
    // create() gives the shell no parent, so it is normally its own window and this does nothing.
    // It matters when the shell has been placed inside another window, which then has to close
    // with it.
    if (window != shell && window->isVisible())
        window->close();
}
