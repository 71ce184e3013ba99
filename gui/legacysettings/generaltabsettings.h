/*
 * Declares a settings page that is loaded from a userconfig, read back as a generalsettings, and
 * sends reports in the background.
 */
#pragma once

#include "gui/legacysettings/legacysettingsrecords.h"
#include "gui/tolvanetabs.h"
#include "storage/userconfig.h"

#include <QFuture>
#include <QFutureWatcher>

class QCheckBox;
class QLabel;
class QPushButton;
class TolvaneButton;

// The General page: six switches and the support report button.
class GeneralTabSettings : public TolvaneTabMenuContainer
{
    Q_OBJECT
public:
    explicit GeneralTabSettings(QWidget* parent);

    void show_tab() override {}
    void init_content(const userconfig& config);
    generalsettings get_settings() const;
    // Also moves the lock switch up into the space the prompt leaves.
    void hideUpdateButton();

signals:
    void updateDllButtonClicked();

public slots:
    void bExportLogClicked();
    void logExportFinished();
    void updateDllSlot();

private:
    QCheckBox* startup_launch_box;
    QCheckBox* transfers_notifications_box;
    QCheckBox* accept_reports_box;
    QCheckBox* helper_box;
    QCheckBox* auto_lock_box;
    QCheckBox* config_lock_box;
    QLabel* update_helper_label;
    TolvaneButton* export_log_button;
    QPushButton* update_helper_button;
    // Not null exactly while a report is being sent: bExportLogClicked creates it,
    // logExportFinished deletes it and sets it back to null.
    QFutureWatcher<void>* export_watcher = nullptr;
    QFuture<void> export_future;
    // The stored switches this page does not show travel through unchanged.
    generalsettings stored;
};
