/*
 * Runs the dialog that creates a platform link, then lets the user copy, mail, change or delete
 * it. start() launches the creation on a worker through run(), and the matching finished method
 * takes the result back on the window's thread. Save and delete first set pending_action_ and fold
 * the options away; toggle_options then ends in start_pending, which launches the job. Workers see
 * only a job block with copies of records_ and pending_options_, and records_ changes only after a
 * success. While a job runs, running_ turns away further saves and deletes.
 */
#include "gui/activity/legacylinkwindow.h"

#include "gui/activity/activityservices.h"
#include "gui/fontmanager.h"
#include "gui/qtmiscmethods.h"
#include "gui/shell/tolvanemessagebox.h"
#include "gui/tolvanebutton.h"
#include "platform/services.h"

#include <QDateEdit>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QtConcurrent/QtConcurrent>

// What a worker and the window share; the worker holds its own reference.
struct LegacyLinkWindow::job
{
    // Starts as a copy of the window's records and is what the operations work on; after a failure
    // the window ignores it and keeps its own list.
    std::list<legacy_link_record> records;
    legacy_link_options options;
    bool succeeded = false;
    // Filled by the update operation; update_finished uses it to choose the error text.
    int status = 0;
    // Stays -1 unless creation failed and the folder was asked; only 0 selects the no-permission
    // message.
    int writable = -1;
};

namespace {

QMutex& opener_mutex()
{
    // A function-local static is constructed on first use, so the mutex exists even for a caller
    // that runs during static initialisation.
    static QMutex mutex;
    return mutex;
}

// Shared by all windows of the process and to be accessed with opener_mutex held. While it is
// empty, mail goes through the desktop service.
std::function<void(const QUrl&)>& mail_opener()
{
    static std::function<void(const QUrl&)> opener;
    return opener;
}

TolvaneButton* big_button(QWidget* parent, const char* name, const char* image, int x, bool pressed,
                          const std::string& key)
{
    auto* button = new TolvaneButton(parent, QString::fromLatin1(name), QString::fromLatin1(image),
                                     QSize(100, 100), QSize(100, 100), pressed, TolvaneButton::ImageAbove);
    button->move(x, 5);
    button->setText(activity::text(key), true);
    return button;
}

} // namespace

void LegacyLinkWindow::set_mail_opener(std::function<void(const QUrl&)> opener)
{
    QMutexLocker lock(&opener_mutex());
    mail_opener() = std::move(opener);
}

// Builds what the link windows have in common, in the closed state's parts and the options part.
// key_field_ and date_field_ get no geometry here, and finish_building must follow once the rows
// are placed, because it sets open_height_ and the final sizes.
LegacyLinkWindow::LegacyLinkWindow(QWidget* parent, std::string platform_url,
                                   legacy_link_operations operations, texts keys, const char* name)
    : QDialog(parent), platform_url_(std::move(platform_url)), operations_(std::move(operations)), keys_(keys)
{
    activity::name_if_unnamed(this, name);
    setWindowTitle(QString::fromLatin1(name));
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    resize(430, 460);
    const std::string prefix = keys_.prefix;
    background_ = new QWidget(this);
    background_->setObjectName(QStringLiteral("DlinkTransparentBlackBackground"));
    background_->setGeometry(10, 10, 410, 440);
    white_block_ = new QWidget(background_);
    white_block_->setObjectName(QStringLiteral("DlinkWhiteBlock"));
    white_block_->setGeometry(5, 106, 400, 329);
    content_ = new QWidget(white_block_);
    content_->setObjectName(QStringLiteral("DlinkContentBlock"));
    content_->setGeometry(0, 0, 400, 329);
    // Four buttons of width 100 at x 5, 105, 205 and 305 fill the 410 wide background with a
    // border of 5 on both sides.
    copy_ = big_button(background_, "DlinkCopyLink", ":/copy-big.png", 5, true, prefix + "COPY");
    mail_ = big_button(background_, "DlinkSendByMail", ":/mail-big.png", 105, true, prefix + "SEND_BY_MAIL");
    options_ = big_button(background_, "DlinkOptions", ":/options-big.png", 205, true, prefix + "OPTIONS");
    cancel_ = big_button(background_, "DlinkDeleteLink", ":/close-big.png", 305, false, prefix + "DELETE");
    // A child of background_ like the buttons and the white block, so raising it covers them all
    // during a job.
    loading_ = new QWidget(background_);
    loading_->setObjectName(QStringLiteral("DlinkLoadingMsgContainer"));
    loading_->hide();
    loading_label_ = new QLabel(loading_);
    loading_label_->setObjectName(QStringLiteral("DlinkLoadingMsg"));
    loading_label_->setFont(fontmanager::get_instance()->getNormalFont());
    loading_label_->setAlignment(Qt::AlignCenter);
    loading_label_->setTextFormat(Qt::PlainText);

    url_field_ = new QLineEdit(content_);
    url_field_->setObjectName(QStringLiteral("DlinkUrl"));
    url_field_->setGeometry(10, 10, 355, 20);
    url_field_->setReadOnly(true);
    goto_ = new QPushButton(content_);
    goto_->setObjectName(QStringLiteral("DlinkGotoButton"));
    goto_->setGeometry(370, 10, 20, 20);
    goto_->setIcon(QIcon(QStringLiteral(":/icons/link-open")));
    goto_->setIconSize(QSize(14, 14));
    title_ = new QLabel(content_);
    title_->setObjectName(QStringLiteral("DlinkLinkedFilesTitle"));
    title_->setGeometry(10, 40, 380, 20);
    title_->setFont(fontmanager::get_instance()->getTiny1Font());
    title_->setTextFormat(Qt::PlainText);
    key_field_ = new QLineEdit(content_);
    key_field_->setObjectName(QStringLiteral("DlinkKey"));
    date_field_ = new QDateEdit(content_);
    date_field_->setObjectName(QStringLiteral("DlinkValidity"));
    date_field_->setCalendarPopup(true);
    // Tomorrow is only a starting value; load_link replaces it once there is a record.
    date_field_->setDate(QDate::currentDate().addDays(1));
    save_ =
        new TolvaneButton(content_, QStringLiteral("DlinkSaveSettings"), QStringLiteral(":/check-ico.png"),
                          QSize(100, 20), QSize(140, 30), true, TolvaneButton::ImageLeft);
    save_->setText(activity::text(prefix + "SAVE_BUTTON"), true);

    connect(options_, &TolvaneButton::clicked, this, &LegacyLinkWindow::toggle_options_button);
    connect(save_, &TolvaneButton::clicked, this, &LegacyLinkWindow::save_button_clicked);
    connect(goto_, &QPushButton::clicked, this, &LegacyLinkWindow::goto_button_clicked);
    connect(copy_, &TolvaneButton::clicked, this, &LegacyLinkWindow::copy_button_clicked);
    connect(cancel_, &TolvaneButton::clicked, this, &LegacyLinkWindow::delete_button_clicked);
    connect(mail_, &TolvaneButton::clicked, this, &LegacyLinkWindow::send_by_mail_button_clicked);
}

LegacyLinkWindow::~LegacyLinkWindow() = default;

// The label spans x 10 to 190 and row_field spans 210 to 390, so a call to both with the same y
// makes one row.
QLabel* LegacyLinkWindow::row_label(const char* key, int y)
{
    auto* label = new QLabel(content_);
    label->setGeometry(10, y, 180, 20);
    label->setFont(fontmanager::get_instance()->getTiny1Font());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    const QString text = activity::text(key);
    QtMiscMethods::adapt_container_for_text_width(text, *label, 5);
    label->setText(text);
    return label;
}

QLineEdit* LegacyLinkWindow::row_field(int y)
{
    auto* field = new QLineEdit(content_);
    field->setGeometry(210, y, 180, 20);
    field->setFont(fontmanager::get_instance()->getNormalFont());
    return field;
}

void LegacyLinkWindow::finish_building(int content_height)
{
    // The options take 151 more than the content. A content height of 329 gives a window of 480, a
    // background of 460 and, in toggle_options, a white block of 349; placed at y 106 it ends at
    // 455, inside the background.
    open_height_ = content_height + 151;
    content_->resize(400, content_height);
    // Placed from the bottom right corner, so the content height must be final by now.
    save_->move(400 - save_->width() - 10, content_height - save_->height() - 8);
    white_block_->hide();
    background_->resize(410, closed_height_ - 20);
    resize(430, closed_height_);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

int LegacyLinkWindow::exec()
{
    // Must come before QDialog::exec, which blocks until the dialog closes; its event loop then
    // delivers the end of the job.
    start();
    return QDialog::exec();
}

void LegacyLinkWindow::start()
{
    // The lambda captures copies of the operations and not this, so the worker does not depend on
    // the window still existing.
    run(
        activity::text(keys_.creation),
        [create = operations_.create, writable = operations_.folder_writable](job& work) {
            // A missing operation counts as a failure, and so does success without a record, since
            // the window takes its address from the first one.
            work.succeeded = create && create(work.records) && !work.records.empty();
            // Asked only after a failure, and still on the worker, so the wait does not block the
            // window.
            if (!work.succeeded && writable)
                work.writable = writable();
        },
        &LegacyLinkWindow::creation_finished);
    show();
}

// Covers the window, runs work on a pool thread with its own job block and then calls done on this
// object. The block stays in job_ so that done can read the result.
void LegacyLinkWindow::run(const QString& text, std::function<void(job&)> work,
                           void (LegacyLinkWindow::*done)())
{
    toggle_loading(true, text);
    running_ = true;
    auto shared = std::make_shared<job>();
    shared->records = records_;
    shared->options = pending_options_;
    job_ = shared;
    // The watcher is the window's: when the window goes first, so does the
    // connection, and the worker only ever touches the shared block.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, done] {
        // Deleted later because the watcher is still emitting its signal here.
        watcher->deleteLater();
        // Cleared before done is called, so a handler may start the next job.
        running_ = false;
        (this->*done)();
    });
    // Set only after the connection is made, so even a job that ends at once is noticed.
    watcher->setFuture(QtConcurrent::run([shared, work = std::move(work)] { work(*shared); }));
}

void LegacyLinkWindow::creation_finished()
{
    if (!job_->succeeded) {
        // The general text also covers the case where the folder was not asked.
        const char* key = job_->writable == 0 ? "TV_GUI_NOTIFICATION_REMOTE_LOCK_NO_PERMISSION_ERROR"
                                              : keys_.creation_error;
        // The loading cover stays up on purpose of the flow: there is no link to work with, and
        // closing the message rejects the dialog.
        show_error(activity::text(key), true);
        return;
    }
    records_ = job_->records;
    load_link();
    toggle_loading(false);
}

// Refills the fields from the first record, which stands for the whole list. Without records the
// fields and url_ stay as they are.
void LegacyLinkWindow::load_link()
{
    if (records_.empty())
        return;
    const legacy_link_record& first = records_.front();
    url_ = address_of(first);
    url_field_->setText(QString::fromStdString(url_));
    if (first.expiration_date.empty()) {
        // Qt shows the special text when the date equals the minimum, so the minimum date serves
        // as "no expiry". The text is a space because an empty one would switch this feature off.
        date_field_->setSpecialValueText(QStringLiteral(" "));
        date_field_->setDate(date_field_->minimumDate());
    } else {
        QDateTime expiry = QDateTime::fromString(QString::fromStdString(first.expiration_date), Qt::ISODate);
        // Reads the stored time as UTC before converting. In a zone two hours ahead, 22:00 UTC on
        // the 9th becomes midnight on the 10th, so the field shows the 10th.
        expiry.setTimeSpec(Qt::UTC);
        date_field_->setDate(expiry.toLocalTime().date());
    }
    key_field_->setText(QString::fromStdString(first.key));
}

// The reverse of load_link: the minimum date becomes an empty string, and another date becomes its
// local midnight in UTC. Two hours ahead of UTC, the 10th is stored as 22:00 on the 9th.
void LegacyLinkWindow::capture_options(legacy_link_options& options) const
{
    options.key = key_field_->text().toStdString();
    const QDate date = date_field_->date();
    if (date == date_field_->minimumDate() || !date.isValid())
        options.expiration_date.clear();
    else
        options.expiration_date =
            QDateTime(date, QTime(0, 0), Qt::LocalTime).toUTC().toString(Qt::ISODate).toStdString();
}

void LegacyLinkWindow::show_error(const QString& text, bool then_reject)
{
    auto* box = new TolvaneMessageBox(activity::text("TV_GUI_ERROR_TITLE").toStdString(), text.toStdString(),
                                      true, this, 380, 500, std::string());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Rejecting waits for the box to finish, so the user can read the message before the window
    // goes. open() itself returns at once.
    if (then_reject)
        connect(box, &QDialog::finished, this, &QDialog::reject);
    box->open();
}

void LegacyLinkWindow::toggle_options_button()
{
    // toggle_options ends by starting the pending action, so it is cleared here to make this a
    // plain show or hide.
    pending_action_ = 0;
    toggle_options(!options_visible_);
}

// Resizes between the closed and open heights, recentres the window and then starts a pending
// action. The white block is hidden during the change and shown again only when opening.
void LegacyLinkWindow::toggle_options(bool show)
{
    toggle_controls(false);
    options_visible_ = show;
    white_block_->hide();
    const int height = show ? open_height_ : closed_height_;
    background_->resize(410, height - 20);
    resize(430, height);
    if (show) {
        white_block_->resize(400, height - 131);
        white_block_->show();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    toggle_controls(true);
    // Must come after the resize, because run() sizes the loading cover from the background's
    // current height.
    start_pending();
}

void LegacyLinkWindow::toggle_controls(bool enabled)
{
    for (TolvaneButton* button : {copy_, mail_, options_, cancel_, save_})
        button->setEnabled(enabled);
    // Also disables the fields and the open button, which are children of content_.
    content_->setEnabled(enabled);
}

void LegacyLinkWindow::toggle_loading(bool show, const QString& text)
{
    // Recomputed on each call, since the background's height differs between the open and closed
    // states.
    loading_->setGeometry(5, 5, background_->width() - 10, background_->height() - 10);
    loading_label_->setGeometry(0, 0, loading_->width(), loading_->height());
    // An empty text keeps the previous one, as when the cover is only being hidden.
    if (!text.isEmpty())
        loading_label_->setText(text);
    loading_->setVisible(show);
    if (show)
        loading_->raise();
    else
        loading_->lower();
}

void LegacyLinkWindow::start_pending()
{
    const int action = pending_action_;
    // Reset before the job starts, so a later toggle cannot run the same action again.
    pending_action_ = 0;
    if (action == 1) {
        run(
            activity::text(keys_.update),
            [update = operations_.update](job& work) {
                // An empty key is refused without calling the operation. status then stays 0, so
                // the general update error is shown.
                work.succeeded =
                    update && !work.options.key.empty() && update(work.options, work.records, work.status);
            },
            &LegacyLinkWindow::update_finished);
    } else if (action == 2) {
        run(
            activity::text(keys_.deletion),
            [remove = operations_.remove](job& work) {
                // Having no records counts as deleted; with records, a missing operation is a
                // failure.
                work.succeeded = work.records.empty() || (remove && remove(work.records));
            },
            &LegacyLinkWindow::deletion_finished);
    }
}

void LegacyLinkWindow::update_finished()
{
    // Status 500 gets the expiry date text only if a date was sent; with the same status and no
    // date the general text appears.
    if (job_->succeeded)
        records_ = job_->records;
    else
        show_error(activity::text(job_->status == 500 && !job_->options.expiration_date.empty()
                                      ? std::string("TV_GUI_ULINK_EXPDATE")
                                      : std::string(keys_.update_error)),
                   false);
    // Runs after a failure too, where it replaces the user's edits with the values of the
    // unchanged records.
    load_link();
    toggle_loading(false);
}

void LegacyLinkWindow::deletion_finished()
{
    // Closed only once the platform no longer has the link.
    if (!job_->succeeded) {
        // Uncovers the window so that the user can try again after reading the message.
        toggle_loading(false);
        show_error(activity::text(keys_.deletion_error), false);
        return;
    }
    records_.clear();
    url_.clear();
    reject();
}

void LegacyLinkWindow::save_button_clicked()
{
    if (running_)
        return;
    // Starts from fresh options, so nothing from an earlier save remains. They must be captured
    // before toggle_options, because run() copies them into the job.
    pending_options_ = legacy_link_options();
    capture_options(pending_options_);
    pending_action_ = 1;
    toggle_options(false);
}

void LegacyLinkWindow::delete_button_clicked()
{
    if (running_)
        return;
    // Uses the same route as save: folding the options away starts the deletion.
    pending_action_ = 2;
    toggle_options(false);
}

void LegacyLinkWindow::goto_button_clicked()
{
    if (!url_.empty())
        activity::open_platform_url(QString::fromStdString(url_));
}

void LegacyLinkWindow::copy_button_clicked()
{
    if (!url_.empty())
        QtMiscMethods::set_clipboard_text(url_, this);
    // Closes the dialog as accepted even when there was no address to copy.
    accept();
}

void LegacyLinkWindow::send_by_mail_button_clicked()
{
    if (!url_.empty()) {
        const QUrl url = mail_url();
        std::function<void(const QUrl&)> opener;
        {
            QMutexLocker lock(&opener_mutex());
            // Copied under the lock and called after its release: the mutex is not recursive, so
            // an opener that calls set_mail_opener would otherwise deadlock.
            opener = mail_opener();
        }
        // The fallback passes the address fully encoded, for example with a space as %20.
        if (opener)
            opener(url);
        else
            platform::services().desktop()->open_url(url.toString(QUrl::FullyEncoded).toStdString());
    }
    accept();
}
