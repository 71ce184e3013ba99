/*
 * Supplies what LegacyLinkWindow leaves open for two windows, one for download links and one for
 * upload links: the platform calls, the option rows and the address of a link. The calls are
 * packed as lambdas that copy their arguments, since the base class runs them on a worker thread
 * after the constructor has returned. They report through a list of records, and the window reads
 * that list back in load_link to fill its widgets. In the other direction capture_options collects
 * the widgets' values for an update. The first record stands for the whole link: its key and flags
 * decide the address and the fields, while further records add file names to a download window.
 */
#include "gui/activity/linkwindows.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/miscmethods.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"
#include "api/serverconfig.h"
#include "api/sharelinks.h"
#include "gui/activity/activityservices.h"
#include "gui/centerlayout.h"
#include "gui/fontmanager.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace legacylinks {

namespace {

// The set for keys and passwords. Letters and digits need no escaping in a URL path, which matters
// because address_of appends the key as it is. The static is built once, and C++ guards that first
// use when a worker and the GUI thread arrive together.
const std::string& alphabet()
{
    static const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
    return letters;
}

// Asks the platform for the configured key length and frees the answer. A missing configuration
// gives 0, which both create operations treat as a failure, so no link is made with a key of
// unknown length.
int key_length(apifunctions& api)
{
    const std::unique_ptr<serverconfig> config(api.get_server_config());
    return config ? config->dlink_min_length : 0;
}

} // namespace

std::string make_key(int length)
{
    // Minimum and maximum are the same, so the random part has exactly `length` characters. With a
    // length of 8 the key is 11 characters long, counting "TV-".
    return "TV-" + miscmethods::generate_random_string(length, length, &alphabet());
}

QString make_password()
{
    return QString::fromStdString(miscmethods::generate_random_string(16, 16, &alphabet()));
}

} // namespace legacylinks

namespace {

// The entries are matched to LegacyLinkWindow::texts by position. All are plain strings, so two
// swapped entries would still compile and show the wrong message.
constexpr LegacyLinkWindow::texts dlink_texts = {"TV_GUI_DLINK_",
                                                 "TV_GUI_DLINK_CREATION",
                                                 "TV_GUI_DLINK_CREATION_ERROR",
                                                 "TV_GUI_DLINK_UPDATE",
                                                 "TV_GUI_DLINK_UPDATE_ERROR",
                                                 "TV_GUI_DLINK_DELETION",
                                                 "TV_GUI_DLINK_DELETION_ERROR"};
constexpr LegacyLinkWindow::texts ulink_texts = {"TV_GUI_ULINK_",
                                                 "TV_GUI_ULINK_CREATION",
                                                 "TV_GUI_ULINK_CREATION_ERROR",
                                                 "TV_GUI_ULINK_UPDATE",
                                                 "TV_GUI_ULINK_UPDATE_ERROR",
                                                 "TV_GUI_ULINK_DELETION",
                                                 "TV_GUI_ULINK_DELETION_ERROR"};

// The parent owns the box. It lines up with the fields at x 210, and TabFocus lets the keyboard
// reach it while a click toggles it without taking the focus.
QCheckBox* row_box(QWidget* parent, int y)
{
    auto* box = new QCheckBox(parent);
    box->setGeometry(210, y, 180, 20);
    box->setFocusPolicy(Qt::TabFocus);
    return box;
}

// Builds a mail address with no recipient, which the user fills in. An empty subject is left out
// altogether instead of being sent as an empty item; the upload window relies on this.
QUrl mailto(const QString& subject, const QString& body)
{
    QUrlQuery query;
    if (!subject.isEmpty())
        query.addQueryItem(QStringLiteral("subject"), subject);
    query.addQueryItem(QStringLiteral("body"), body);
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setQuery(query);
    return url;
}

} // namespace

// Packs the task and a copy of the paths for the worker. folder_writable stays empty for download
// links, so it has to be tested before a call: calling an empty std::function throws.
legacy_link_operations DlinkWindow::program_operations(int task_id, std::list<std::string> local_paths)
{
    legacy_link_operations operations;
    operations.create = [task_id, local_paths](std::list<legacy_link_record>& records) {
        apifunctions api = apimanager::get_instance()->get_api();
        const int length = legacylinks::key_length(api);
        if (length <= 0)
            return false;
        // Receives raw pointers that belong to this function afterwards. The loop runs whatever
        // `made` says, so links returned beside a failure are freed too.
        std::list<dlinkinfos*> links;
        const bool made = businessmethods::generate_dlink_from_local_files(
            local_paths, task_id, api, legacylinks::make_key(length), "", "", 0, links);
        for (dlinkinfos* link : links) {
            const std::unique_ptr<dlinkinfos> owned(link);
            legacy_link_record record;
            record.id = owned->id;
            record.key = owned->key;
            record.file = owned->file;
            record.expiration_date = owned->expiration_date;
            // The record keeps just the fact that there is a password, not its text. load_link and
            // address_of work from this flag.
            record.password_protected = !owned->password_protected.empty();
            record.max_downloads = owned->max_downloads;
            record.notify = owned->notify;
            record.last_version = owned->second_option;
            records.push_back(record);
        }
        return made;
    };
    // The platform client has no change of a first-generation download link.
    operations.update = [](const legacy_link_options&, std::list<legacy_link_record>&, int&) {
        return false;
    };
    // Nor a deletion: the window forgets the link. Its id is no share
    // link's, so the share-link deletion would hit another link.
    operations.remove = [](const std::list<legacy_link_record>&) { return true; };
    return operations;
}

// The caller's list is copied into the operations, so it may change or go away once the
// constructor is done.
DlinkWindow::DlinkWindow(QWidget* parent, int task_id, std::list<std::string>& local_paths,
                         const std::string& platform_url)
    : DlinkWindow(parent, platform_url, program_operations(task_id, local_paths))
{
}

DlinkWindow::DlinkWindow(QWidget* parent, const std::string& platform_url, legacy_link_operations operations)
    : LegacyLinkWindow(parent, platform_url, std::move(operations), dlink_texts, "DlinkWindow")
{
    build();
}

DlinkWindow::~DlinkWindow() = default;

// Lays out the rows in steps of 30 px from y 122, below the file box that ends at 112. The last
// row ends at 322 and the block is given 360. It uses the base class's title, date and key
// widgets, so it needs the base constructor to have run, and finish_building has to come after the
// last row.
void DlinkWindow::build()
{
    title_label()->setText(activity::text("TV_GUI_DLINK_LINKED_FILE"));
    files_ = new QWidget(content());
    files_->setObjectName(QStringLiteral("DlinkFilesContainer"));
    files_->setGeometry(10, 62, 380, 50);
    new CenterLayout(files_, QMargins(5, 5, 5, 5), 5, 5);
    row_label("TV_GUI_DLINK_VALIDITY", 122);
    date_field()->setGeometry(210, 122, 180, 20);
    row_label("TV_GUI_DLINK_KEY", 152);
    key_field()->setGeometry(210, 152, 180, 20);
    row_label("TV_GUI_DLINK_PASSWORD", 182);
    password_ = row_field(182);
    password_->setObjectName(QStringLiteral("DlinkPassword"));
    // Shortened to leave room for the two 20 px buttons at 350 and 370. They end at 390, the same
    // right edge as the date and key fields.
    password_->resize(140, 20);
    password_->setEchoMode(QLineEdit::Password);
    show_password_ = new QPushButton(content());
    show_password_->setObjectName(QStringLiteral("DlinkPasswordShow"));
    show_password_->setGeometry(350, 182, 20, 20);
    show_password_->setCheckable(true);
    show_password_->setIcon(QIcon(QStringLiteral(":/icons/password-show")));
    show_password_->setIconSize(QSize(14, 14));
    show_password_->setToolTip(activity::text("TV_GUI_DLINK_SHOW_PASSWORD"));
    // password_ is the context object, so the connection ends with the field the lambda changes.
    connect(show_password_, &QPushButton::toggled, password_,
            [this](bool shown) { password_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    generate_password_ = new QPushButton(content());
    generate_password_->setObjectName(QStringLiteral("DlinkPasswordButton"));
    generate_password_->setGeometry(370, 182, 20, 20);
    generate_password_->setIcon(QIcon(QStringLiteral(":/icons/password-generate")));
    generate_password_->setIconSize(QSize(14, 14));
    connect(generate_password_, &QPushButton::clicked, this, &DlinkWindow::password_button_clicked);
    row_label("TV_GUI_DLINK_NB_DOWNLOADS", 212);
    downloads_ = row_field(212);
    downloads_->setObjectName(QStringLiteral("DlinkNbDownloads"));
    // The upper bound fits both the validator's int and the unsigned int that capture_options
    // reads. An empty field is still possible and means no limit.
    downloads_->setValidator(new QIntValidator(0, 200000000, downloads_));
    row_label("TV_GUI_DLINK_FORCE_DOWNLOAD", 242);
    force_download_ = row_box(content(), 242);
    row_label("TV_GUI_DLINK_ACKNOWLEDGMENT", 272);
    acknowledgment_ = row_box(content(), 272);
    row_label("TV_GUI_DLINK_LAST_VERSION", 302);
    last_version_ = row_box(content(), 302);
    finish_building(360);
}

// Fills the field without changing the link: the new password reaches the platform through
// capture_options. The echo mode stays as it is, so a hidden field shows dots until the show
// button is pressed.
void DlinkWindow::password_button_clicked()
{
    password_->setText(legacylinks::make_password());
}

// Picks "/fdl/" when the force-download box is ticked and the link has no password, otherwise
// "/dl/". The test uses the record's flag, not the password field, so a password typed but not yet
// saved leaves the address alone. With the key TV-abc the result ends in "/fdl/TV-abc" or
// "/dl/TV-abc". platform_url_ should carry no slash at its end, as one is added here.
std::string DlinkWindow::address_of(const legacy_link_record& first) const
{
    const bool direct = force_download_->isChecked() && !first.password_protected;
    return platform_url_ + (direct ? "/fdl/" : "/dl/") + first.key;
}

// Copies the first record into the widgets and lists the files of all records. It can run again
// after a change, so it replaces earlier contents instead of adding to them. With no records it
// returns before front(), which is undefined on an empty list, and the widgets keep what they had.
void DlinkWindow::load_link()
{
    if (records_.empty())
        return;
    const legacy_link_record& first = records_.front();
    // address_of already refuses the direct address for a protected link; clearing the box makes
    // the window show the same choice.
    if (first.password_protected)
        force_download_->setChecked(false);
    LegacyLinkWindow::load_link();
    title_label()->setText(
        records_.size() <= 1
            ? activity::text("TV_GUI_DLINK_LINKED_FILE")
            : QString::fromStdString(internationalizationmanager::get_instance()->get_translation_for(
                  "TV_GUI_DLINK_LINKED_FILES", std::to_string(records_.size()))));
    // A protected link keeps whatever was typed, because the record has no password text to put
    // there. The next capture_options therefore passes the typed password again.
    if (!first.password_protected)
        password_->clear();
    // 0 is shown as an empty field and capture_options turns an empty field back into 0, so "no
    // limit" survives a load followed by a save. A limit of 5 goes out as "5" and comes back as 5.
    downloads_->setText(first.max_downloads == 0 ? QString() : QString::number(first.max_downloads));
    acknowledgment_->setChecked(first.notify);
    last_version_->setChecked(first.last_version);
    // Without this a second load would list each file twice. findChildren returns its own list, so
    // deleting the labels does not disturb the loop.
    for (QLabel* old : files_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    for (const legacy_link_record& record : records_) {
        auto* line = new QLabel(files_);
        line->setFont(title_label()->font());
        // File names may contain '<' or '&'; plain text shows them literally instead of reading
        // them as markup.
        line->setTextFormat(Qt::PlainText);
        line->setText(QString::fromStdString(genericfilesystem::get_file_name(record.file)));
        line->setStyleSheet(QStringLiteral("QLabel { padding-top: 2px; padding-bottom: 2px; }"));
        files_->layout()->addWidget(line);
    }
}

// Adds the four values that have rows in this window to what the base class captured. The
// force-download box is left out because it is no property of the link: it just changes the
// address that address_of builds.
void DlinkWindow::capture_options(legacy_link_options& options) const
{
    LegacyLinkWindow::capture_options(options);
    options.password = password_->text().toStdString();
    // toUInt fails on empty text, and `read` then selects 0, which means no limit.
    bool read = false;
    const unsigned int downloads = downloads_->text().toUInt(&read);
    options.max_downloads = read ? downloads : 0;
    options.notify = acknowledgment_->isChecked();
    options.last_version = last_version_->isChecked();
}

// Zero or one record uses the wording for one file, with the record's file in the subject. Three
// records give the general subject and body instead. The link's address is appended to the
// translated body, so the translation has to end where an address can follow. With no record the
// subject stops after the bracketed platform address.
QUrl DlinkWindow::mail_url() const
{
    const bool one = records_.size() <= 1;
    const QString subject =
        QStringLiteral("[") + QString::fromStdString(platform_url_) + QStringLiteral("] ") +
        (one ? QString::fromStdString(records_.empty() ? std::string() : records_.front().file)
             : activity::text("TV_GUI_DLINK_SEND_BY_MAIL_SUBJECT_MULTIPLE"));
    const QString body = activity::text(one ? "TV_GUI_DLINK_SEND_BY_MAIL_BODY_ONE"
                                            : "TV_GUI_DLINK_SEND_BY_MAIL_BODY_MULTIPLE") +
                         QString::fromStdString(url_);
    return mailto(subject, body);
}

// The folder is copied into the lambdas, which may run long after this returns. update and remove
// read records.front(), so they must not be called before a creation has filled the list.
legacy_link_operations ulink_window::program_operations(int task_id, std::string local_folder)
{
    legacy_link_operations operations;
    operations.create = [task_id, local_folder](std::list<legacy_link_record>& records) {
        apifunctions api = apimanager::get_instance()->get_api();
        const int length = legacylinks::key_length(api);
        if (length <= 0)
            return false;
        ulink_infos* made = nullptr;
        const bool created = businessmethods::generate_ulink_from_local_folder(
            local_folder, task_id, api, legacylinks::make_key(length), "", &made);
        // Takes the result over before the check, so it is freed even when the call reports a
        // failure but still hands something back.
        const std::unique_ptr<ulink_infos> owned(made);
        if (!created || !owned)
            return false;
        legacy_link_record record;
        record.id = owned->id;
        record.key = owned->key;
        // The folder comes from the argument, not from the answer. The password, download limit
        // and notification fields keep their defaults, as this window has no rows for them.
        record.file = local_folder;
        record.expiration_date = owned->expiration_date;
        records.push_back(record);
        return true;
    };
    operations.update = [local_folder](const legacy_link_options& options,
                                       std::list<legacy_link_record>& records, int& status) {
        apifunctions api = apimanager::get_instance()->get_api();
        UploadLink link;
        // The id names the link to change, which is what allows the key itself to be replaced.
        link.id = records.front().id;
        link.key = QString::fromStdString(options.key);
        link.path = QString::fromStdString(local_folder);
        // Without a date the member keeps its default and no date is parsed from empty text.
        if (!options.expiration_date.empty())
            link.expiration_date =
                QDateTime::fromString(QString::fromStdString(options.expiration_date), Qt::ISODate);
        if (!api.editUploadLink(link))
            return false;
        // Written here after a success, not read from the reply. The records are changed after the
        // platform has accepted, so a refused update leaves the old key and date in place.
        status = 200;
        records.front().key = options.key;
        records.front().expiration_date = options.expiration_date;
        return true;
    };
    operations.remove = [](const std::list<legacy_link_record>& records) {
        return apimanager::get_instance()->get_api().deleteUploadLink(records.front().id);
    };
    operations.folder_writable = [task_id, local_folder] {
        const long long id =
            folders_manager::get_instance()->get_path_id(task_id, local_folder, false, true, false);
        // A folder with no known id, or one whose details cannot be fetched below, counts as
        // unknown. Returning 0 instead would tell the user that the right is missing when the
        // lookup merely failed.
        if (id == 0)
            return -1;
        apifunctions api = apimanager::get_instance()->get_api();
        const std::unique_ptr<FolderInfoCustom> node(
            api.get_folder_infos(id, 0, apifunctions::Minimal).first);
        if (!node)
            return -1;
        return node->can_write ? 1 : 0;
    };
    return operations;
}

ulink_window::ulink_window(QWidget* parent, int task_id, const std::string& local_folder,
                           const std::string& platform_url)
    : ulink_window(parent, local_folder, platform_url, program_operations(task_id, local_folder))
{
}

// Two rows at y 70 and 100 join the title, and finish_building closes the layout. The folder is
// stored as well as captured by the operations because load_link writes it into the title again.
ulink_window::ulink_window(QWidget* parent, const std::string& local_folder, const std::string& platform_url,
                           legacy_link_operations operations)
    : LegacyLinkWindow(parent, platform_url, std::move(operations), ulink_texts, "deposit_window"),
      local_folder_(local_folder)
{
    title_label()->setText(activity::text("TV_GUI_ULINK_FOLDER") + QStringLiteral(" : ") +
                           QString::fromStdString(local_folder));
    row_label("TV_GUI_ULINK_VALIDITY", 70);
    date_field()->setGeometry(210, 70, 180, 20);
    row_label("TV_GUI_ULINK_KEY", 100);
    key_field()->setGeometry(210, 100, 180, 20);
    finish_building(179);
}

ulink_window::~ulink_window() = default;

std::string ulink_window::address_of(const legacy_link_record& first) const
{
    return platform_url_ + "/ul/" + first.key;
}

// Sets the title after the base class has loaded the link, so this text is the one that stays. It
// comes from local_folder_ and not from a record, so the override itself needs no check for an
// empty list.
void ulink_window::load_link()
{
    LegacyLinkWindow::load_link();
    title_label()->setText(activity::text("TV_GUI_ULINK_FOLDER") + QStringLiteral(" : ") +
                           QString::fromStdString(local_folder_));
}

QUrl ulink_window::mail_url() const
{
    // The three line breaks leave room for a message above the link, and the empty subject is
    // dropped by mailto.
    return mailto(QString(), QStringLiteral("\n\n\n") + QString::fromStdString(url_));
}
