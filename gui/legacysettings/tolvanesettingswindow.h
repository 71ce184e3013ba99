/*
 * Declares the settings window and the state that outlives a single call. Pages, buttons and arrow
 * are child widgets that Qt deletes with their parents, while the saving thread deletes itself
 * when it ends. Outside code feeds the window through its slots and can ask whether a save is
 * running, and whether that save touches folder tasks.
 */
#pragma once

#include "api/apimanager.h"
#include "gui/legacysettings/savesettingsthread.h"

#include <QPointer>
#include <QWidget>

class BandwidthTabSettings;
class FoldersTabSettings;
class GeneralTabSettings;
class LanSyncTabSettings;
class ProxyTabSettings;
class QPushButton;

class TolvaneButton;
class TolvaneConnectionHeader;
class TolvaneMainWindow;
class TolvaneTabMenu;
class TrayArrow;
class UserTabSettings;

// The tray-anchored settings window: header, button row, vertical tab menu.
// A save runs the configuration-lock check on the GUI thread, then applies
// the pages' records on a SaveSettingsThread.
class TolvaneSettingsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit TolvaneSettingsWindow(QWidget* parent);

    void set_main_window(TolvaneMainWindow* window);
    // Safe to call repeatedly; each call that finds a main window and a screen replaces the arrow.
    void init_position();
    void init_settings();
    void switch_header(TolvaneConnectionHeader* header);
    void hideUpdateButton();
    void setVisible(bool visible) override;

    TolvaneTabMenu* tabs() const { return tab_menu; }
    bool is_saving() const { return save_thread != nullptr; }
    bool is_saving_tasks() const { return tasks_saving; }
    FoldersTabSettings* folders() const { return folders_tab; }

signals:
    void updateDllButtonClicked();
    void saveFinished();

public slots:
    void settingsSaved();
    void getConnexionState(brinx::connectionstate::connection_state state);
    // Clears the flag and nothing more: the tabs change when the next connection state arrives.
    void getInitialisationDone() { initialisation_pending = false; }
    // Passes the General page's button click on to the owner of the window.
    void updateDllSlot() { emit updateDllButtonClicked(); }
    void backHomeButtonClicked();
    void saveSettingsButtonClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The first-sync direction of each complete added task; false when the
    // user closed the question.
    bool choose_directions(foldersettings& folders);

    QWidget* header_block;
    TolvaneButton* validate_button;
    TolvaneButton* back_home_button;
    QPushButton* back_home_text_button;
    // While this is null, init_position leaves the window where it is.
    TolvaneMainWindow* main_window = nullptr;
    TolvaneTabMenu* tab_menu;
    // Set from the start of a save until settingsSaved; it turns null by itself if the thread
    // object is deleted.
    QPointer<SaveSettingsThread> save_thread;
    TrayArrow* tray_arrow = nullptr;
    // Starts as disconnected, so a first report of that state changes nothing.
    brinx::connectionstate::connection_state last_connection_state = brinx::connectionstate::disconnected;
    bool initialisation_pending = true;
    bool tasks_saving = false;
    QWidget* focus_resetter;
    GeneralTabSettings* general_tab;
    UserTabSettings* user_tab;
    BandwidthTabSettings* bandwidth_tab;
    ProxyTabSettings* proxy_tab;
    LanSyncTabSettings* lan_tab;
    FoldersTabSettings* folders_tab;
};
