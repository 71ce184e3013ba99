/*
 * Builds the menu page's data and keeps its status line fresh. init() fills in the user, wires the
 * page's actions to desktop, settings and pause handlers, routes transfer signals to the page,
 * then triggers the first status evaluation. updateStatusText() evaluates the rules, passes the
 * result to the page through stateChanged and rearms a single-shot timer, so the refresh keeps
 * itself going. The connections must exist before that first evaluation and before the broadcast
 * that ends init(), since a signal emitted earlier would be lost.
 */
#include "gui/tray/mainmenucontroller.h"

#include "gui/notification.h"

#include "MiscClasses/tolvaneconstants.h"
#include "gui/settings/settingcontroller.h"
#include "gui/shell/invalidnamenotices.h"
#include "gui/tray/mainmenuwidget.h"
#include "http/connectionspeedmanager.h"
#include "storage/configurationmanager.h"
#include "transfer/TransferBroadcast.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

MainMenuController::MainMenuController(QWidget* parent)
    : MainMenuController(new MainMenuWidget(parent), parent, mainmenu_status_sources::program())
{
}

MainMenuController::MainMenuController(MainMenuWidget* widget, mainmenu_status_sources sources)
    : MainMenuController(widget, nullptr, std::move(sources))
{
}

MainMenuController::MainMenuController(MainMenuWidget* widget, QObject* parent,
                                       mainmenu_status_sources sources)
    : WidgetController(widget, parent), sources_(std::move(sources))
{
    // Set up before init(), whose call to updateStatusText() starts this timer.
    refresh_.setSingleShot(true);
    refresh_.setInterval(REFRESH_MS);
    connect(&refresh_, &QTimer::timeout, this, &MainMenuController::updateStatusText);
    init(widget);
}

QString MainMenuController::displayName(const QString& first, const QString& last)
{
    // Both values are substituted in one pass, so a name that contains "%2" stays as typed. "Ana"
    // with an empty last name gives "Ana"; two empty names give an empty string, on which the page
    // shows the username instead.
    return QStringLiteral("%1 %2").arg(first, last).trimmed();
}

QUrl MainMenuController::helpUrl()
{
    return QUrl(QString::fromStdString("https://" + tolvaneconstants::SUPPORT_SERVER_HOST + "/kb"),
                QUrl::TolerantMode);
}

// Meant to run once per controller: a second call would repeat the connections, and one click on
// pause would then toggle twice.
void MainMenuController::init(MainMenuWidget* widget)
{
    ConnectionSpeedManager* speed = ConnectionSpeedManager::get_instance();
    TransferBroadcast* broadcast = TransferBroadcast::getInstance();
    const userconfig config = configurationmanager::get_instance()->get_config();
    // Notices wait while the menu is open; the blocker goes with the controller.
    Notification::addBlocker(this);
    widget->setUserInfo(displayName(config.firstname, config.lastname), config.email,
                        QString::fromStdString(config.username));

    connect(widget, &MainMenuWidget::settingMenuClicked, this, &MainMenuController::openSettings);
    connect(widget, &MainMenuWidget::helpMenuClicked, this, [] { QDesktopServices::openUrl(helpUrl()); });
    connect(widget, &MainMenuWidget::quitMenuClicked, this, [] { QCoreApplication::quit(); });
    connect(widget, &MainMenuWidget::itemClicked, this, &MainMenuController::openFolder);
    connect(widget, &MainMenuWidget::folderButtonClicked, this, &MainMenuController::openRootFolder);
    connect(widget, &MainMenuWidget::pauseToggled, this, &MainMenuController::togglePause);
    connect(this, &MainMenuController::stateChanged, widget, &MainMenuWidget::setState);
    // Queued, so the slot runs later from the widget's own event loop, whichever thread emits. The
    // same holds for the three connections below, and the list model is touched in that thread.
    connect(broadcast, &TransferBroadcast::transferStarted, widget, &MainMenuWidget::addTransfer,
            Qt::QueuedConnection);
    connect(broadcast, &TransferBroadcast::transferSizeDefined, widget, &MainMenuWidget::updateTransferSize,
            Qt::QueuedConnection);
    connect(broadcast, &TransferBroadcast::transferUpdated, widget, &MainMenuWidget::updateTransfer,
            Qt::QueuedConnection);
    connect(broadcast, &TransferBroadcast::transferEnded, widget, &MainMenuWidget::removeTransfer,
            Qt::QueuedConnection);
    connect(speed, &ConnectionSpeedManager::initProgressed, this, &MainMenuController::updateStatusText);
    connect(speed, &ConnectionSpeedManager::pauseToggled, widget, &MainMenuWidget::updatePauseButtonText);

    // The names refused so far, then each new one while the page lives.
    invalidnamenotices::instance()->replay_into(widget, [widget](const QString& name, const QString& path) {
        widget->addInvalidFileNameNotification(name, path);
    });

    updateStatusText();
    // pauseToggled reports changes, so the state at opening has to be read and applied here.
    widget->updatePauseButtonText(speed->are_transfers_paused());
    // Signals emitted during this call reach the page after init() has returned, because the four
    // transfer connections are queued.
    broadcast->broadcastTransfers();
}

void MainMenuController::updateStatusText()
{
    // Without a menu page the method returns before rearming the timer, which ends the periodic
    // refresh.
    auto* menu = qobject_cast<MainMenuWidget*>(widget());
    if (menu == nullptr)
        return;
    const mainmenu_status status = evaluate_mainmenu_status(sources_);
    // Being up to date clears transfer rows at once, including finished ones still waiting for
    // their release delay; invalid-name notices stay.
    if (status.up_to_date)
        menu->purgeNonErrorTransfers();
    emit stateChanged(status.icon, status.text);
    // Armed after the work, so slow evaluations cannot pile up. Starting a running timer restarts
    // it, so an extra call from initProgressed or a pause postpones the next refresh and adds no
    // second one.
    refresh_.start();
}

void MainMenuController::togglePause()
{
    ConnectionSpeedManager* speed = ConnectionSpeedManager::get_instance();
    if (speed->are_transfers_paused())
        speed->unpause_transfers();
    else
        speed->pause_transfers();
    // Shows the new state now and not up to 500 ms later. The button's text follows separately,
    // from the speed manager's pauseToggled signal.
    updateStatusText();
}

void MainMenuController::openSettings()
{
    if (SettingController* settings = SettingController::create(nullptr, SettingController::All, nullptr))
        settings->openInDialog();
}

void MainMenuController::openFolder(const QString& path)
{
    // absolutePath() works on the text of the path: "/data/docs/a.txt" opens "/data/docs", even
    // when the file itself is already gone.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void MainMenuController::openRootFolder()
{
    // Read again at each click, so the folder follows the current configuration and not the one
    // seen by init(). The first task's folder is the one opened, and the empty check guards
    // front().
    const userconfig config = configurationmanager::get_instance()->get_config();
    if (config.tasks.empty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(config.tasks.front().local_folder)));
}
