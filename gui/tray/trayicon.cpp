/*
 * Runs the application's tray icon: its status badge, tooltip, context menu and the popup opened
 * by a click. One instance is reached through static methods and built on first use. Clicks arrive
 * in onClicked(), which has openMainWindow() make the popup's controller or reuse the present one,
 * while the pause entry works through ConnectionSpeedManager and follows its signal. The
 * destructor takes the popup down along with the icon.
 */
#include "gui/tray/trayicon.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/tolvaneconstants.h"
#include "gui/desktopnotifier.h"
#include "gui/tray/mainmenustatus.h"
#include "gui/tray/mainwindowcontroller.h"
#include "http/connectionspeedmanager.h"
#include "storage/configurationmanager.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QPainter>
#include <QUrl>
#include <exception>
#include <iostream>

namespace {

TrayIcon* tray_instance = nullptr;
// Lives outside the object, so a text set before the icon exists, or before a refresh(), still
// reaches the next tooltip.
QString product_text = QString::fromStdString(tolvaneconstants::PRODUCT_NAME);

QString badge_of(TrayIcon::Status status)
{
    switch (status) {
    case TrayIcon::Status::Synchronising:
        return STATE_SYNCING_ICON;
    case TrayIcon::Status::Disconnected:
    case TrayIcon::Status::Paused:
    case TrayIcon::Status::NoTask:
        return STATE_INFO_ICON;
    case TrayIcon::Status::Error:
        return QStringLiteral(":/icons/error");
    case TrayIcon::Status::Connected:
        break;
    }
    // Empty means no badge: iconFor() then leaves the logo bare.
    return QString();
}

} // namespace

TrayIcon* TrayIcon::getInstance()
{
    if (tray_instance == nullptr)
        tray_instance = new TrayIcon();
    return tray_instance;
}

// Unlike getInstance(), never builds the icon, so it can return null.
TrayIcon* TrayIcon::existing()
{
    return tray_instance;
}

void TrayIcon::display()
{
    getInstance()->show();
}

void TrayIcon::refresh()
{
    // The old object is deleted, so pointers to it die here; its status, status text and popup are
    // not carried over to the new one.
    destroy();
    display();
}

void TrayIcon::destroy()
{
    delete tray_instance;
    tray_instance = nullptr;
}

void TrayIcon::setProductText(const QString& text)
{
    product_text = text;
    if (tray_instance != nullptr)
        tray_instance->updateToolTip();
}

QIcon TrayIcon::iconFor(Status status)
{
    const int side = 64;
    QPixmap pixmap = QIcon(QStringLiteral(":/icons/logo")).pixmap(side, side);
    const QString badge = badge_of(status);
    if (!badge.isEmpty()) {
        // The painter ends with this block, before the pixmap is made into an icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The lower right quarter: a white disc of 32 by 32 at 32,32, with the badge inset by 2 on
        // each side and so 28 by 28.
        const QRect corner(side / 2, side / 2, side / 2, side / 2);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(corner);
        painter.drawPixmap(corner.adjusted(2, 2, -2, -2), QIcon(badge).pixmap(side / 2 - 4, side / 2 - 4));
    }
    return QIcon(pixmap);
}

TrayIcon::TrayIcon() : QSystemTrayIcon(nullptr), menu_(std::make_unique<QMenu>())
{
    setIcon(iconFor(status_));
    // The desktop's panel shows this menu itself (right click, or every
    // click where it sends no activation).
    statusAction_ = menu_->addAction(QString());
    // Disabled because it just displays the text from setStatusText().
    statusAction_->setEnabled(false);
    menu_->addSeparator();
    QAction* open = menu_->addAction(QString::fromStdString(tolvaneconstants::PRODUCT_NAME));
    connect(open, &QAction::triggered, this, &TrayIcon::openMainWindow);
    pauseAction_ = menu_->addAction(internationalizationmanager::get(QStringLiteral("MAIN_MENU_PAUSE")));
    connect(pauseAction_, &QAction::triggered, this, [] {
        ConnectionSpeedManager* speed = ConnectionSpeedManager::get_instance();
        // Asks the manager at the moment of the click instead of going by the entry's label.
        if (speed->are_transfers_paused())
            speed->unpause_transfers();
        else
            speed->pause_transfers();
    });
    QAction* quit = menu_->addAction(internationalizationmanager::get(QStringLiteral("MAIN_MENU_QUIT")));
    connect(quit, &QAction::triggered, this, [] { QCoreApplication::quit(); });
    setContextMenu(menu_.get());
    updateToolTip();
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &QSystemTrayIcon::hide);
    connect(this, &QSystemTrayIcon::activated, this, &TrayIcon::onClicked);
    // The notices' balloon where the desktop has no notification server.
    tray_notification_channel::set_tray_icon(this);
    // The label changes on the manager's signal, so it also follows a pause made elsewhere. With
    // this as context, the connection ends with the icon.
    connect(ConnectionSpeedManager::get_instance(), &ConnectionSpeedManager::pauseToggled, this,
            [this](bool paused) {
                pauseAction_->setText(internationalizationmanager::get(
                    paused ? QStringLiteral("MAIN_MENU_RESUME") : QStringLiteral("MAIN_MENU_PAUSE")));
            });
}

TrayIcon::~TrayIcon()
{
    // menu_ is destroyed after this body, so the icon lets go of it first.
    setContextMenu(nullptr);
    // The popup goes with the icon: its dialog holds the shell's widget.
    if (controller_) {
        // Deleting the dialog deletes the widget inside it; the widget is deleted directly just
        // when there is no dialog.
        if (QDialog* dialog = controller_->getDialog())
            delete dialog;
        else
            delete controller_->widget();
    }
    // Deleted at once, without waiting for the deleteLater() tied to widgetDestroyed, which may
    // have no event loop left to run in.
    delete controller_.data();
    if (tray_instance == this)
        tray_instance = nullptr;
}

MainWindowController* TrayIcon::currentController() const
{
    return controller_;
}

void TrayIcon::updateToolTip()
{
    // With a status the tooltip has two lines, the product text above it; without one there is no
    // trailing line break.
    setToolTip(statusText_.isEmpty() ? product_text : product_text + QLatin1Char('\n') + statusText_);
}

void TrayIcon::setStatus(TrayIcon::Status status)
{
    if (status == status_)
        return;
    status_ = status;
    setIcon(iconFor(status));
}

void TrayIcon::setStatusText(const QString& text)
{
    // Trimmed before the comparison, so texts that differ in outer blanks alone cause no update.
    const QString shown = text.trimmed();
    if (shown == statusText_)
        return;
    statusText_ = shown;
    statusAction_->setText(shown);
    updateToolTip();
}

void TrayIcon::onClicked(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        openMainWindow();
        break;
    case QSystemTrayIcon::Context:
        emit visibilityChanged(false);
        openContextMenu();
        break;
    case QSystemTrayIcon::MiddleClick:
        emit visibilityChanged(true);
        openContextMenu();
        break;
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void TrayIcon::openContextMenu()
{
    // The panel (or Qt where the icon is embedded) shows the menu itself.
}

void TrayIcon::newController()
{
    // The cast picks the QWidget overload, as a bare nullptr would fit both one-argument
    // constructors. Without a parent, the controller's end is up to this class.
    controller_ = new MainWindowController(static_cast<QWidget*>(nullptr));
    connect(controller_, &WidgetController::widgetDestroyed, controller_, &QObject::deleteLater);
}

void TrayIcon::openCurrent()
{
    // Deferred deletion lets calls still running in the old controller finish; clearing the
    // pointer makes it unreachable from here at once.
    if (controller_)
        controller_->deleteLater();
    controller_ = nullptr;
    newController();
    if (controller_->widget() != nullptr)
        controller_->openInPopup(QCursor::pos());
}

void TrayIcon::openMainWindow()
{
    try {
        if (!controller_)
            newController();
        // A controller can be there without its widget, as its deletion is deferred after
        // widgetDestroyed; openCurrent() then replaces it.
        if (controller_->widget() != nullptr) {
            controller_->openInPopup(QCursor::pos());
            return;
        }
        openCurrent();
    } catch (const std::exception& error) {
        std::cerr << "Error opening main window: " << error.what() << std::endl;
        // A failed opening is logged and tried once more with a fresh controller.
        openCurrent();
    }
}

void TrayIcon::openFolder()
{
    const userconfig config = configurationmanager::get_instance()->get_config();
    // Opens the first task's folder whatever the number of tasks; the test is needed because
    // front() has no valid result on an empty container.
    if (!config.tasks.empty())
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromStdString(config.tasks.front().local_folder)));
}
