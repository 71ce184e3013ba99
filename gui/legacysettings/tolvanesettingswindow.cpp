/*
 * Builds the frameless settings window and moves settings between the stored configuration and its
 * pages. Opening the window loads the configuration into the pages and places the window next to
 * the system bar. Accepting collects the pages' records on the GUI thread and hands them to a
 * SaveSettingsThread, whose end comes back through settingsSaved. While save_thread is set a
 * second save is refused, and tasks_saving marks a save that adds or deletes folder tasks.
 * Connection states reaching getConnexionState decide which tabs are usable, by page numbers that
 * follow from the order of the add_tab calls.
 */
#include "gui/legacysettings/tolvanesettingswindow.h"

#include "MiscClasses/genericfilesystem.h"
#include "api/apimanager.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/bandwidthtabsettings.h"
#include "gui/legacysettings/configurationlock.h"
#include "gui/legacysettings/connectionheader.h"
#include "gui/legacysettings/folderstabsettings.h"
#include "gui/legacysettings/generaltabsettings.h"
#include "gui/legacysettings/lansynctabsettings.h"
#include "gui/legacysettings/legacystyle.h"
#include "gui/legacysettings/legacytasks.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/legacywidgets.h"
#include "gui/legacysettings/proxytabsettings.h"
#include "gui/legacysettings/savesettingsthread.h"
#include "gui/legacysettings/tolvanetabmenu.h"
#include "gui/legacysettings/trayplacement.h"
#include "gui/legacysettings/usertabsettings.h"
#include "gui/qtmiscmethods.h"
#include "gui/settings/settingservices.h"
#include "gui/tolvanebutton.h"
#include "gui/windowfocuslistener.h"
#include "model/FolderInfoCustom.h"
#include "storage/configurationmanager.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>
#include <vector>

using legacytext::text;
using legacywidgets::block;

namespace {

// Returns count() when the page is not in the menu, an index that set_active_tab refuses.
unsigned tab_index(const TolvaneTabMenu* menu, const TolvaneTabMenuContainer* page)
{
    unsigned index = 0;
    while (index < menu->count() && menu->page(index) != page)
        ++index;
    return index;
}

// Whether the platform folder holds anything; an unreadable one counts as
// empty. Asked on the pool while the GUI thread keeps handling events.
bool remote_folder_empty(long long id)
{
    // The connection is made before setFuture, so a quick answer cannot slip past the loop. The
    // lambda copies id because it runs on a pool thread. User input is held back during the wait,
    // so a click cannot start another action in the middle of a save, while paints, timers and
    // queued calls still run.
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<bool>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([id] {
        const auto answer =
            apimanager::get_instance()->get_api().get_folder_infos(id, 1, apifunctions::Minimal);
        // Takes ownership of the raw pointer in the answer, so the record is freed on the pool
        // thread.
        const std::unique_ptr<FolderInfoCustom> folder(answer.first);
        return folder == nullptr || (folder->folders.empty() && folder->files.empty());
    }));
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return watcher.result();
}

} // namespace

TolvaneSettingsWindow::TolvaneSettingsWindow(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TolvaneSettingsWindow"));
    // The background sits 15 pixels inside the 440 by 460 window, and the margin is where the
    // arrow is drawn: the one pointing down starts at y 445 = 15 + 430. Inside the container the
    // header takes 0 to 40, the separators 40 to 50, the button row 50 to 80 and the tabs 95 to
    // 420. A change of these sizes must be matched by the arrow coordinates in place_next_to_bar.
    resize(440, 460);
    setWindowIcon(QIcon(QStringLiteral(":/tolvane-logo.png")));
    QWidget* background = block(this, "TransparentBlackBackground", 15, 15, 410, 430);
    QWidget* main_container = block(background, "MainContainer", 5, 5, 400, 420);
    QWidget* red_separator = block(main_container, "RedSeparator", 0, 45, 400, 5);
    block(main_container, "PinkSeparator", 0, 40, 400, 5);
    QWidget* settings_block = block(main_container, "SettingsBlock", 0, 50, 400, 30);
    // This outer menu gets no tabs. It is a styled frame that tab_menu fills completely.
    auto* outer_menu = new TolvaneTabMenu(main_container);
    outer_menu->setObjectName(QStringLiteral("SettingsMainBlock"));
    outer_menu->setGeometry(0, 95, 400, 325);
    header_block = block(main_container, "HeaderBlock", 0, 0, 400, 40);
    QFont header_font = header_block->font();
    header_font.setPointSize(14);
    header_block->setFont(header_font);

    // An invisible widget of no size that can hold the focus. setVisible gives it the focus on
    // opening, so that no field or button of a page starts out focused.
    focus_resetter = new QWidget(red_separator);
    focus_resetter->setGeometry(0, 0, 0, 0);
    focus_resetter->setFocusPolicy(Qt::StrongFocus);

    auto* row = new QHBoxLayout(settings_block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    settings_block->setContentsMargins(0, 0, 0, 0);
    auto* fake = new QLabel(QStringLiteral(""), settings_block);
    fake->setObjectName(QStringLiteral("fakelabel"));
    fake->setFixedSize(5, 5);
    back_home_button = new TolvaneButton(settings_block, QStringLiteral("bBackHome"), QString(),
                                         QSize(20, 20), QSize(20, 20), false, TolvaneButton::disposition(0));
    validate_button = new TolvaneButton(settings_block, QStringLiteral("bValidateSettings"),
                                        QStringLiteral(":/check-big-ico.png"), QSize(100, 30), QSize(120, 30),
                                        true, TolvaneButton::disposition(0));
    validate_button->setText(text("TV_GUI_ACCEPT_BUTTON"), true);
    validate_button->force_size();
    back_home_text_button = new QPushButton(settings_block);
    back_home_text_button->setObjectName(QStringLiteral("bBackHomeText"));
    back_home_text_button->setFlat(true);
    back_home_text_button->setFont(fontmanager::get_instance()->getNormalFont());
    back_home_text_button->setFocusPolicy(Qt::NoFocus);
    // The row is 400 wide: 5 for the fake label, 20 for the icon button and three gaps of 5 leave
    // 360 for the text button and the validate button. With a validate button of 100 the text gets
    // 260.
    const int text_width = 360 - validate_button->width();
    back_home_text_button->setMinimumWidth(text_width);
    back_home_text_button->setMaximumWidth(text_width);
    QtMiscMethods::adapt_container_for_text_width(text("TV_GUI_BACKHOME"), *back_home_text_button, 5);
    back_home_text_button->setText(text("TV_GUI_BACKHOME"));
    row->addWidget(fake);
    row->addWidget(back_home_button);
    row->addWidget(back_home_text_button);
    row->addWidget(validate_button);

    setWindowTitle(text("TV_GUI_SETTINGS_WINDOW_TITLE"));
    setStyleSheet(legacystyle::window_sheet());
    // On Windows a translucent background also needs the frameless flag set just below. Both are
    // set before the window is first shown, because changing window flags hides a visible widget.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    tab_menu = new TolvaneTabMenu(outer_menu);
    tab_menu->setGeometry(0, 0, 400, 325);
    // Must come before the add_tab calls, since entries take the common font when they are created
    // and are not changed afterwards.
    tab_menu->unify_font_for_titles({text("TV_GUI_MENU_GENERAL"), text("TV_GUI_MENU_USER"),
                                     text("TV_GUI_MENU_FOLDERS"), text("TV_GUI_MENU_BANDWIDTH"),
                                     text("TV_GUI_MENU_PROXY"), text("TV_GUI_MENU_SERVICE"),
                                     text("TV_GUI_MENU_LAN_SYNC")});
    // The order of these blocks gives the page numbers: General 0, User 1, Folders 2, Bandwidth 3,
    // Proxy 4, LAN 5. getConnexionState and settingsSaved use them as plain numbers, so a page
    // inserted in between shifts both. The window is just the first parent, as add_tab moves the
    // page into the menu.
    general_tab = new GeneralTabSettings(this);
    tab_menu->add_tab(text("TV_GUI_MENU_GENERAL"), general_tab);
    user_tab = new UserTabSettings(this);
    tab_menu->add_tab(text("TV_GUI_MENU_USER"), user_tab);
    folders_tab = new FoldersTabSettings(this);
    tab_menu->add_tab(text("TV_GUI_MENU_FOLDERS"), folders_tab);
    bandwidth_tab = new BandwidthTabSettings(this);
    tab_menu->add_tab(text("TV_GUI_MENU_BANDWIDTH"), bandwidth_tab);
    proxy_tab = new ProxyTabSettings(this);
    tab_menu->add_tab(text("TV_GUI_MENU_PROXY"), proxy_tab);
    lan_tab = new LanSyncTabSettings(this);
    tab_menu->add_tab(text("TV_GUI_MENU_LAN_SYNC"), lan_tab);

    back_home_button->setToolTip(text("TV_GUI_TOOLTIP_BACKHOME"));
    back_home_text_button->setToolTip(text("TV_GUI_TOOLTIP_BACKHOME"));
    validate_button->setToolTip(text("TV_GUI_TOOLTIP_SAVESETTINGS"));

    switch_header(new TolvaneConnectionHeader(header_block));
    connect(back_home_button, &TolvaneButton::clicked, this, &TolvaneSettingsWindow::backHomeButtonClicked);
    connect(back_home_text_button, &QPushButton::clicked, this,
            &TolvaneSettingsWindow::backHomeButtonClicked);
    connect(validate_button, &TolvaneButton::clicked, this,
            &TolvaneSettingsWindow::saveSettingsButtonClicked);
    connect(general_tab, &GeneralTabSettings::updateDllButtonClicked, this,
            &TolvaneSettingsWindow::updateDllSlot);
}

void TolvaneSettingsWindow::set_main_window(TolvaneMainWindow* window)
{
    main_window = window;
    init_position();
}

// Does nothing until set_main_window has supplied a window, or while there is no primary screen.
// The window position is in screen coordinates, the arrow geometry in the window's own.
void TolvaneSettingsWindow::init_position()
{
    if (main_window == nullptr)
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const tray_placement placed = place_next_to_bar(
        screen->geometry(), osintegration::get_taskbar_position(this), trayanchor::icon_geometry(), size());
    // One arrow, of the orientation of the latest placement.
    delete tray_arrow;
    // The orientation is given at construction, so a bar that moved to another edge needs a new
    // arrow. Deleting the old one first keeps a single child, and on the first call the pointer is
    // null, which delete accepts.
    tray_arrow = new TrayArrow(placed.arrow, this);
    if (placed.arrow_shown) {
        tray_arrow->setGeometry(placed.arrow_geometry);
        tray_arrow->raise();
        tray_arrow->show();
    } else {
        tray_arrow->hide();
    }
    move(placed.window);
}

// Overwrites unsaved edits in the pages it fills with the stored values. It runs when a hidden
// window opens and when the configuration lock refuses a save. The User page gets nothing here.
void TolvaneSettingsWindow::init_settings()
{
    const userconfig config = configurationmanager::get_instance()->get_config();
    general_tab->init_content(config);
    bandwidth_tab->init_content(config);
    proxy_tab->init_content(config.proxy);
    lan_tab->init_content(config.lan);
    folders_tab->init_content(config, tasks_saving);
    // A page reset by its init_content shows its content again only through
    // its show_tab (the Folders page starts its load there).
    const int active = tab_menu->get_active_tab();
    // Forced, because set_active_tab otherwise does nothing for the tab that is already active.
    if (active >= 0)
        tab_menu->set_active_tab(static_cast<unsigned>(active), true);
}

// The header becomes a child of header_block, which then owns it. setParent hides a widget, so the
// show() is needed even for a header that was visible before.
void TolvaneSettingsWindow::switch_header(TolvaneConnectionHeader* header)
{
    if (header == nullptr)
        return;
    header->setParent(header_block);
    header->setGeometry(0, 0, 400, 40);
    header->show();
}

void TolvaneSettingsWindow::hideUpdateButton()
{
    general_tab->hideUpdateButton();
}

// show() and hide() both end up here, so the reload cannot be bypassed by the way the window is
// opened. The pages are filled and the window is placed before the base call makes it visible,
// which avoids a flash of old values or a jump.
void TolvaneSettingsWindow::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        // The pages show what is stored at the moment the window opens; a
        // show of the open window keeps the edits in progress.
        init_settings();
        init_position();
        focus_resetter->setFocus();
    }
    QWidget::setVisible(visible);
}

void TolvaneSettingsWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        backHomeButtonClicked();
    else
        QWidget::keyPressEvent(event);
}

// Closes the window without saving; the next opening reloads the pages, so unsaved edits are lost.
// It also serves the Escape key and the saving thread's validateSettings signal. The focus
// listener is stopped around hide(), so the focus change this causes falls outside its listening.
void TolvaneSettingsWindow::backHomeButtonClicked()
{
    auto* listener = windowfocuslistener::get_instance();
    listener->stop_listening();
    hide();
    listener->start_listening();
}

// The steps run from cheap refusals to the real work: pending save, LAN check, configuration lock,
// direction question, thread. An early return leaves save_thread and tasks_saving as they were.
void TolvaneSettingsWindow::saveSettingsButtonClicked()
{
    if (save_thread) {
        settingservices::messages()->warn(text("TV_GUI_SAVE_PENDING"));
        return;
    }
    if (!lan_tab->check_settings()) {
        // Brings up the page with the bad value, forced so that it is shown afresh even when it is
        // already active. The edits of the other pages stay.
        tab_menu->set_active_tab(tab_index(tab_menu, lan_tab), true);
        settingservices::messages()->warn(text("TV_GUI_LAN_INVALID_ADDRESS"));
        return;
    }
    const userconfig config = configurationmanager::get_instance()->get_config();
    const generalsettings general = general_tab->get_settings();
    // Not const, because choose_directions writes its answers into newTasks. It is a local copy,
    // so answers given before the user cancels are dropped with it.
    foldersettings folders = folders_tab->get_settings();
    // One lock check, before anything of the save happens.
    if (!brinx::config::handle_configuration_lock(config, general)) {
        // A refused lock puts the stored values back into the pages.
        init_settings();
        return;
    }
    const bool tasks_changed = !folders.newTasks.empty() || !folders.deletedTasks.empty();
    // Closing the direction question ends the save before anything changed.
    if (tasks_changed && !choose_directions(folders))
        return;
    // Set after the last early return, so that a cancelled save cannot leave the flag on.
    // settingsSaved clears it.
    tasks_saving = tasks_changed;
    // The thread gets the page records gathered here on the GUI thread, as widgets must not be
    // read from another thread.
    auto* thread = new SaveSettingsThread(config, bandwidth_tab->get_settings(), folders, general,
                                          proxy_tab->get_settings(), lan_tab->get_settings());
    save_thread = thread;
    // Connected before start(), so the end of a very short run is not missed. The thread object
    // belongs to the GUI thread, so settingsSaved and deleteLater both run there once run() has
    // returned.
    connect(thread, &QThread::finished, this, &TolvaneSettingsWindow::settingsSaved);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Queued, because the slot hides the window and that must happen on the GUI thread.
    connect(thread, &SaveSettingsThread::validateSettings, this,
            &TolvaneSettingsWindow::backHomeButtonClicked, Qt::QueuedConnection);
    thread->start();
}

// An empty remote folder gives SyncDirectionNone whatever the local side holds; a filled remote
// with an empty local folder gives SyncDirectionLocal. The user is asked just when both sides hold
// something: two local files against an empty remote folder raise no question.
bool TolvaneSettingsWindow::choose_directions(foldersettings& folders)
{
    for (taskguiinfos& task : folders.newTasks) {
        // Incomplete tasks are refused by the saving thread's check.
        if (task.localPath.empty() || task.remoteId == 0)
            continue;
        bool error = false;
        // is_empty runs first and fills error, which the right side then reads, so the operands
        // must keep this order. A local folder that cannot be read counts as empty.
        const bool local_empty = genericfilesystem::is_empty(task.localPath, &error) || error;
        if (remote_folder_empty(task.remoteId)) {
            task.direction = SyncDirectionNone;
        } else if (local_empty) {
            task.direction = SyncDirectionLocal;
        } else {
            const auto control = legacytasks::task_control_slot().get();
            // Without a task control there is nobody to ask; that counts as a closed question and
            // ends the save.
            const std::optional<SyncDirection> chosen =
                control ? control->ask_direction(task.localPath, this, false) : std::nullopt;
            if (!chosen)
                return false;
            task.direction = *chosen;
        }
    }
    return true;
}

// Enables the tabs that fit the connection state. A repeated state is ignored, so the pages are
// not reset by reports that bring no change.
void TolvaneSettingsWindow::getConnexionState(brinx::connectionstate::connection_state state)
{
    using namespace brinx::connectionstate;
    if (state == last_connection_state)
        return;
    const bool was_never_connected = last_connection_state == never_connected;
    // Until initialisation is done a connected state changes no tab and is not stored in
    // last_connection_state. The same state sent again after getInitialisationDone therefore still
    // counts as new and enables the tabs. Example: never_connected leaves just User usable, a
    // connected during initialisation merely refreshes that page, and the next connected after it
    // opens all six.
    if (initialisation_pending &&
        (state == connected || state == connected_paused || state == connected_no_task)) {
        if (was_never_connected)
            user_tab->show_tab();
        return;
    }
    // Pages 0 General, 1 User, 2 Folders, 3 Bandwidth, 4 Proxy, then Local.
    std::vector<bool> enabled;
    // When the active page is among those disabled, set_tab_state moves to another one: losing the
    // connection on Folders leads to General, the first enabled entry.
    switch (state) {
    case never_connected:
        enabled = {false, true, false, false, false, false};
        break;
    case connected:
    case connected_paused:
    case connected_no_task:
        enabled = {true, true, true, true, true, true};
        break;
    case disconnected:
        enabled = {true, true, false, true, true, true};
        break;
    }
    // The double bound covers a menu with fewer tabs than flags. For a state without a case the
    // list stays empty and no tab changes.
    for (unsigned index = 0; index < enabled.size() && index < tab_menu->count(); ++index)
        tab_menu->set_tab_state(index, enabled[index]);
    // Reached on the first state after never_connected, when the User page is refreshed and the
    // Folders page is filled from the current configuration.
    if (was_never_connected) {
        user_tab->show_tab();
        folders_tab->init_content(configurationmanager::get_instance()->get_config(), false);
    }
    last_connection_state = state;
}

// Runs on the GUI thread after the saving thread has ended. The pointer is cleared first, so
// is_saving() is already false for the receivers of saveFinished.
void TolvaneSettingsWindow::settingsSaved()
{
    save_thread = nullptr;
    // The task list changed, so the Folders page is reset from the new configuration. If it is the
    // active page it must also be shown again to start its load; otherwise that happens when the
    // user selects it.
    if (tasks_saving) {
        tasks_saving = false;
        folders_tab->init_content(configurationmanager::get_instance()->get_config(), false);
        if (tab_menu->get_active_tab() == 2)
            tab_menu->set_active_tab(2, true);
    }
    emit saveFinished();
}
