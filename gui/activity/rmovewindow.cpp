/*
 * Tells the user, in a small frameless window, that the platform refused a move. Refusals arrive
 * through warn or through the updater's signal; both are queued to the application's thread, where
 * the widgets must be created. There each path is logged, and a window opens unless one is already
 * up.
 */
#include "gui/activity/rmovewindow.h"

#include "MiscClasses/logger.h"
#include "gui/activity/activityservices.h"
#include "gui/fontmanager.h"
#include "gui/shell/guiupdater.h"
#include "gui/windowhints.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <algorithm>

RMoveWindow::RMoveWindow(int, const std::list<std::string>&, QWidget* parent) : QDialog(parent)
{
    resize(400, 90);
    windowhints::set_product_title(this);
    setStyleSheet(QStringLiteral("QDialog { background-color: #252525; }"));
    setWindowOpacity(0.95);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QFont& font = fontmanager::get_instance()->getAlternateFont();
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/information-icon.png")));
    icon->setFixedWidth(100);
    icon->move(10, 10);
    message_ = new QLabel(this);
    message_->setFont(font);
    message_->setTextFormat(Qt::PlainText);
    message_->setText(activity::text("TV_GUI_HANDLE_MOVE_NO_RIGHT"));
    message_->setStyleSheet(QStringLiteral("QLabel {color: white;}"));
    message_->setWordWrap(true);
    message_->setFixedWidth(width() - 120);
    // At least 50 px, more when the wrapped text needs it. The button and the window height below
    // are derived from this, so it has to be set first.
    message_->setFixedHeight(std::max(50, message_->heightForWidth(message_->width())));
    message_->move(100, 10);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setFont(font);
    ok_->setIcon(QIcon(QStringLiteral(":/cross-ico.png")));
    ok_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #444444; color: white;} QPushButton:focus {border:none;}"));
    // Below the message, as tall as its text needs; the window ends 10 px under it.
    ok_->setFixedSize(ok_->sizeHint().expandedTo(QSize(120, 20)));
    ok_->move(width() - 130, message_->y() + message_->height());
    // With a 50 px message and a 20 px button this gives 60 + 20 + 10 = 90, the starting height; a
    // longer text makes the window grow.
    resize(width(), std::max(height(), ok_->y() + ok_->height() + 10));
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

RMoveWindow::~RMoveWindow() = default;

namespace move_denied {
namespace {

// The QPointer turns null when the window is deleted, so it needs no reset.
QPointer<RMoveWindow>& current()
{
    static QPointer<RMoveWindow> window;
    return window;
}

void show_on_gui_thread(int task_id, const std::list<std::string>& paths)
{
    for (const std::string& path : paths)
        logger::log("[GUI] Deplacement refuse par la plateforme : " + path);
    // The text names no file, so the open window also covers this refusal; the paths are in the
    // log already.
    if (current())
        return;
    auto* window = new RMoveWindow(task_id, paths, nullptr);
    // OK ends the dialog through accept, which deletes it because of this flag. That clears
    // current() and lets the next refusal open a window.
    window->setAttribute(Qt::WA_DeleteOnClose);
    current() = window;
    window->show();
    window->raise();
}

} // namespace

void warn(const std::string& path)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        logger::log("[GUI] Deplacement refuse par la plateforme : " + path);
        return;
    }
    // The path is copied because the lambda runs later, from the event loop.
    QMetaObject::invokeMethod(
        application, [path] { show_on_gui_thread(0, {path}); }, Qt::QueuedConnection);
}

// Needs the application to exist, as it is the context that puts the slot on its thread. One call
// per updater is enough; a second would log each refusal twice.
void follow(GuiUpdater* updater)
{
    QCoreApplication* application = QCoreApplication::instance();
    QObject::connect(
        updater, &GuiUpdater::notifyRMoveAsked, application,
        [](const std::list<std::string>& paths, int task_id) { show_on_gui_thread(task_id, paths); },
        Qt::QueuedConnection);
}

RMoveWindow* shown()
{
    return current().data();
}

} // namespace move_denied
