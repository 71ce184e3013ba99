/*
 * Carries one upload link from request to deletion in steps chained by queued signals, so the
 * window is built on the GUI thread whichever thread asks. start() leads to openDialog, which
 * shows the window, and that leads to generateLink, which asks the API for the link and hands the
 * record to the widget. From then on the widget's signals drive copying, mailing and saving. API
 * failures are printed to standard output and leave the window open.
 */
#include "gui/links/uploadlinkcontroller.h"

#include "MiscClasses/internationalizationmanager.h"
#include "api/apimanager.h"
#include "gui/links/linkrecords.h"
#include "gui/links/uploadlinkwidget.h"
#include "gui/macnotification.h"
#include "gui/stylesheetdialog.h"
#include "model/folders_manager.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QLabel>
#include <QMutex>
#include <QScreen>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <exception>
#include <iostream>

namespace {

constexpr int upload_task = 1;

QMutex opener_mutex;
std::function<void(const QUrl&)>& mail_opener()
{
    static std::function<void(const QUrl&)> opener;
    return opener;
}

void print_failure(const char* line, const std::exception* error = nullptr)
{
    std::cout << line;
    if (error != nullptr)
        std::cout << ": " << error->what();
    std::cout << std::endl;
}

} // namespace

UploadLinkController::UploadLinkController(const QString& path)
{
    linkrecords::register_metatypes();
    link.path = path;
    link.expiration_date = linkrecords::shown_expiry(QDateTime::currentDateTime().addDays(30));
    // A queued slot runs in the thread its receiver lives in, so this move is what brings
    // openDialog and generateLink to the GUI thread. It needs an existing application object.
    moveToThread(QCoreApplication::instance()->thread());
    connect(this, &UploadLinkController::starting, this, &UploadLinkController::openDialog,
            Qt::QueuedConnection);
    connect(this, &UploadLinkController::loading, this, &UploadLinkController::generateLink,
            Qt::QueuedConnection);
}

UploadLinkController::~UploadLinkController()
{
    // The QPointer is null once the dialog has deleted its child widget, so deleteLater only
    // reaches one that still exists.
    if (widget)
        widget->deleteLater();
}

// The result has no parent, and callers must not delete it, since the end of the dialog does.
// window() stays null until the GUI event loop has run openDialog.
UploadLinkController* UploadLinkController::createLink(const QString& path)
{
    auto* controller = new UploadLinkController(path);
    controller->start();
    return controller;
}

void UploadLinkController::start()
{
    emit starting();
}

void UploadLinkController::openDialog()
{
    if (!widget) {
        auto* dialog = new StyleSheetDialog(nullptr, {Qt::WA_DeleteOnClose}, Qt::WindowFlags());
        widget = new UploadLinkWidget(dialog);
        dialog->setWindowTitle(internationalizationmanager::get("TV_GUI_RECEIVE"));
        dialog->setWindowIcon(QIcon(":/icons/logo"));
        dialog->setModal(true);
        dialog->adjustSize();
        dialog->setFixedSize(widget->size());
        connect(dialog, &QDialog::finished, this, &QObject::deleteLater);
        connect(widget, &UploadLinkWidget::linkCopyRequested, this,
                &UploadLinkController::copyLinkToclipboard);
        connect(widget, &UploadLinkWidget::sendEmailRequested, this, &UploadLinkController::sendEmail);
        connect(widget, &UploadLinkWidget::saveRequested, this, &UploadLinkController::save);
        connect(widget, &UploadLinkWidget::cancel, this, &UploadLinkController::deleteLink);
    }
    if (QWidget* top = widget->window()) {
        top->show();
        top->raise();
        top->activateWindow();
    }
    // Queued, so this slot returns to the event loop before generateLink makes its API call on the
    // GUI thread.
    emit loading();
}

// Success and failure both end in displayInfo. An id of 0 skips the API call without printing
// anything, and a key that is still empty then appears as a refusal in the widget.
void UploadLinkController::generateLink()
{
    try {
        const long long id = folders_manager::get_instance()->get_path_id(
            upload_task, link.path.toStdString(), false, true, false);
        if (id != 0 && !apimanager::get_instance()->get_api().createUploadLink(id, link))
            print_failure("error : create ulink");
    } catch (const std::exception& error) {
        print_failure("error : create ulink", &error);
    }
    displayInfo();
}

void UploadLinkController::displayInfo()
{
    if (widget)
        widget->setUploadLink(link);
}

void UploadLinkController::copyLinkToclipboard(const QString& text)
{
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard == nullptr)
        return;
    clipboard->setText(text, QClipboard::Clipboard);
    MacNotification::showNotification(internationalizationmanager::get("TV_GUI_NOTIFICATION_LINK_COPIED"),
                                      text);
}

// The result names no recipient: address goes into the subject in brackets, not into the To field.
// For a folder Docs the subject ends in Docs, and the body has Docs, a blank line and then text.
QUrl UploadLinkController::mailUrl(const QString& address, const QString& folderName, const QString& text)
{
    QUrlQuery query;
    query.addQueryItem("subject", "[" + address + "] " +
                                      internationalizationmanager::get("TVV2_EMAIL_SUBJECT") + folderName);
    query.addQueryItem("body",
                       internationalizationmanager::get("TVV2_EMAIL_BODY") + folderName + "\n\n" + text);
    QUrl url;
    url.setScheme("mailto");
    url.setQuery(query);
    return url;
}

void UploadLinkController::setMailOpener(std::function<void(const QUrl&)> opener)
{
    QMutexLocker lock(&opener_mutex);
    mail_opener() = std::move(opener);
}

void UploadLinkController::sendEmail(const QString& address, const QString& text)
{
    const QUrl url = mailUrl(address, UploadLinkWidget::extractFolderName(link.path), text);
    std::function<void(const QUrl&)> opener;
    {
        // Copied under the lock and called after its release, so an opener may itself call
        // setMailOpener without a deadlock.
        QMutexLocker lock(&opener_mutex);
        opener = mail_opener();
    }
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void UploadLinkController::save(const UploadLink& record)
{
    try {
        if (!apimanager::get_instance()->get_api().editUploadLink(record))
            print_failure("error : edit ulink");
    } catch (const std::exception& error) {
        print_failure("error : edit ulink", &error);
    }
}

// Closing the window finishes the dialog, which only schedules the controller's deletion, so this
// slot can still return normally. The return after an exception keeps one failure from being
// printed twice.
void UploadLinkController::deleteLink()
{
    try {
        if (apimanager::get_instance()->get_api().deleteUploadLink(link.id)) {
            if (widget)
                widget->window()->close();
            return;
        }
    } catch (const std::exception& error) {
        print_failure("error : delete ulink", &error);
        return;
    }
    print_failure("error : delete ulink");
}

void UploadLinkController::showNotification(const QString& text, const QColor& color)
{
    auto* container = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    container->setAttribute(Qt::WA_TranslucentBackground);
    container->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* label = new QLabel(text, container);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QString("background-color: %1; color: black; border-radius: 5px; padding: 10px;").arg(color.name()));
    layout->addWidget(label);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // The size must be settled before the move uses it. On a 1920 by 1080 screen at 0,0 a 200 by
    // 40 box lands at x = 1920 - 200 - 10 = 1710 and y = 1080 - 40 - 60 = 980.
    container->adjustSize();
    if (screen != nullptr) {
        const QRect area = screen->geometry();
        container->move(area.x() + area.width() - container->width() - 10,
                        area.y() + area.height() - container->height() - 60);
    }
    container->show();
    // The container has no parent, so this timer is what frees it, label included.
    QTimer::singleShot(3000, container, &QObject::deleteLater);
}

UploadLinkWidget* UploadLinkController::window() const
{
    return widget;
}
