/*
 * Lets the user pick a remote folder in a tree that is filled as it is opened, and create, rename
 * or delete folders on the way. One request runs at a time: start_request() runs a body on a
 * worker thread, and a finish slot takes the result and clears the shared request members before
 * anything else starts. A non-null watcher means busy, and work that arrives meanwhile waits in
 * four queues. The account is read first, as it supplies the roots. acceptButton() leaves the id
 * and path for get_selected_directory().
 */
#include "gui/legacysettings/chooseremotefoldermodal.h"

#include "MiscClasses/genericfilesystem.h"
#include "api/accountinfos.h"
#include "api/jsonparsing.h"
#include "gui/fakestyle.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/foldertreedelegate.h"
#include "gui/legacysettings/foldertreeitem.h"
#include "gui/legacysettings/foldertreewidget.h"
#include "gui/legacysettings/legacystyle.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/legacywidgets.h"
#include "gui/qtmiscmethods.h"
#include "gui/settings/settingservices.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelabels.h"
#include "gui/tolvanescrollbar.h"
#include "gui/windowfocuslistener.h"
#include "model/FolderInfoCustom.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

using legacytext::text;
using legacywidgets::block;

namespace {

QLabel* chooser_caption(QWidget* parent, const char* name, const QRect& geometry, Qt::Alignment alignment,
                        const char* key)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setFont(fontmanager::get_instance()->getTiny1Font());
    label->setAlignment(alignment);
    const QString shown = text(key);
    QtMiscMethods::adapt_container_for_text_width(shown, *label, 5);
    QtMiscMethods::adapt_container_for_text_height(shown, *label, 0);
    label->setText(shown);
    return label;
}

TolvaneButton* chooser_button(QWidget* parent, const char* name, const char* image, int size_w, int size_h,
                              bool pressable, int x)
{
    auto* button =
        new TolvaneButton(parent, QString::fromLatin1(name), QString::fromLatin1(image),
                          QSize(size_w, size_h), QSize(size_w, size_h), pressable, TolvaneButton::ImageOnly);
    button->move(x, 0);
    return button;
}

// Gives nullptr for a null item as well as for one of another type, so callers test the result
// once for both.
FolderTreeItem* entry_of(QTreeWidgetItem* item)
{
    return dynamic_cast<FolderTreeItem*>(item);
}

// Spaces came with platform 7.1.
bool version_has_spaces(const std::string& version, bool current)
{
    // Without a version the current setting stands.
    if (version.empty())
        return current;
    const QStringList parts = QString::fromStdString(version).split(QLatin1Char('.'));
    // Missing or unreadable parts count as 0: "7.1.0" and "8" have spaces, "7.0.3" and "6.9"
    // don't.
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).toInt();
    return major > 7 || (major >= 7 && minor >= 1);
}

} // namespace

ChooseRemoteFolderModal::ChooseRemoteFolderModal(const apifunctions& api, QWidget* parent)
    : QDialog(parent), api(api)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ChooseRemoteFolderModal"));
    resize(370, 323);
    setWindowTitle(QStringLiteral("ChooseRemoteFolderModal"));
    QWidget* background = block(this, "ChooseRemoteFolderModalTransparentBlackBackground", 10, 10, 350, 303);
    QWidget* container = block(background, "ChooseRemoteFolderModalContainer", 5, 5, 340, 293);
    QWidget* buttons = block(container, "ChooseRemoteFolderButtonsContainer", 0, 0, 340, 30);
    QWidget* tree_background = block(container, "ChooseRemoteFolderModalTreeBackground", 0, 35, 340, 233);
    QWidget* buttons2 = block(container, "ChooseRemoteFolderButtonsContainer2", 0, 273, 340, 20);

    focus_resetter = new FocusResetter(tree_background);
    focus_resetter->setGeometry(0, 0, 0, 0);
    title_label = chooser_caption(buttons, "lChooseRemoteFolderModalTitle", QRect(0, 0, 245, 30),
                                  Qt::AlignCenter, "TV_GUI_CHOOSE_REMOTE_FOLDER_TITLE");
    add_label = chooser_caption(buttons2, "lChooseRemoteFolderModalAddButtonText", QRect(25, 0, 315, 20),
                                Qt::AlignLeft | Qt::AlignVCenter, "TV_GUI_MODAL_WINDOW_ADD_BUTTON_TEXT");
    add_button =
        chooser_button(buttons2, "ChooseRemoteFolderModalAddButton", ":/add-ico.png", 18, 18, true, 0);
    add_button->setFocusPolicy(Qt::NoFocus);
    cancel_button =
        chooser_button(buttons, "ChooseRemoteFolderModalCancelButton", ":/cross-ico.png", 40, 30, false, 260);
    accept_button =
        chooser_button(buttons, "ChooseRemoteFolderModalAcceptButton", ":/check-ico.png", 40, 30, true, 300);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Its own sheet: the dialog looks the same under the settings window,
    // the wizard or no parent at all.
    setStyleSheet(legacystyle::window_sheet());
    // This touches the buttons alone and may run before the tree exists; enable_all_buttons()
    // reads the selection and may not.
    disable_all_buttons();

    tree = new FolderTreeWidget(tree_background);
    tree->setGeometry(0, 0, tree_background->width(), tree_background->height());
    tree->setHeaderLabels({QStringLiteral("1")});
    tree->setObjectName(QStringLiteral("tRemoteFolders"));
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->setUniformRowHeights(true);
    tree->header()->hide();
    tree->header()->setStretchLastSection(true);
    vertical_scroll_bar = new TolvaneScrollBar(true, this);
    horizontal_scroll_bar = new TolvaneScrollBar(true, this);
    horizontal_scroll_bar->setOrientation(Qt::Horizontal);
    for (TolvaneScrollBar* bar : {vertical_scroll_bar, horizontal_scroll_bar}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setSingleStep(12);
    }
    tree->setVerticalScrollBar(vertical_scroll_bar);
    tree->setHorizontalScrollBar(horizontal_scroll_bar);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tree->setSortingEnabled(true);
    // The view doesn't take ownership of a delegate, so the tree is made its parent.
    tree->setItemDelegate(new FolderTreeDelegate(tree));
    tree->setFocusPolicy(Qt::NoFocus);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* fake_style = new FakeStyle;
    // setStyle() doesn't take ownership either; as a child of the tree the style is deleted with
    // it.
    fake_style->setParent(tree);
    tree->setStyle(fake_style);

    connect(tree, &QTreeWidget::itemSelectionChanged, this, &ChooseRemoteFolderModal::selectedDirChanged);
    connect(accept_button, &TolvaneButton::clicked, this, &ChooseRemoteFolderModal::acceptButton);
    connect(cancel_button, &TolvaneButton::clicked, this, &ChooseRemoteFolderModal::closeButton);
    connect(add_button, &TolvaneButton::clicked, this, &ChooseRemoteFolderModal::addButton);
    connect(tree, &QTreeWidget::itemExpanded, this, &ChooseRemoteFolderModal::folderExpanded);
    connect(tree, &QTreeWidget::itemChanged, this, &ChooseRemoteFolderModal::itemChanged);
    // Queued, because the signal is emitted from itemChanged(): the entry leaves the tree only
    // after the handling of that edit has returned.
    connect(this, &ChooseRemoteFolderModal::folderHasBeenDeleted, this,
            &ChooseRemoteFolderModal::folderDeleted, Qt::QueuedConnection);
    focus_resetter->steal_focus();
    // The roots come from the account: read it first, like every request.
    start_account_request();
}

ChooseRemoteFolderModal::~ChooseRemoteFolderModal()
{
    // A request still running writes into this dialog: let it end first.
    if (watcher != nullptr)
        future.waitForFinished();
    // These are non-null only when a request ended without its finish slot having run; the slots
    // take the pointers otherwise.
    delete folder_result.first;
    delete account_result.first;
    qDeleteAll(deleted_items);
}

int ChooseRemoteFolderModal::exec()
{
    windowfocuslistener* listener = windowfocuslistener::get_instance();
    // The focus listener is paused while the dialog's own event loop runs and resumed whichever
    // way the dialog ends.
    listener->stop_listening();
    const int result = QDialog::exec();
    listener->start_listening();
    return result;
}

// Only acceptButton() fills these members, so the values mean something only after the dialog was
// accepted.
void ChooseRemoteFolderModal::get_selected_directory(long long& id, std::string& path) const
{
    id = selected_id;
    path = selected_path;
}

void ChooseRemoteFolderModal::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Leaving is always possible, but never under a running request.
        if (watcher == nullptr)
            closeButton();
        // Returning here keeps Escape from QDialog, which would reject the dialog even while a
        // request runs.
        return;
    }
    QDialog::keyPressEvent(event);
}

void ChooseRemoteFolderModal::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return;
    QWidget::keyReleaseEvent(event);
}

// Requests.

void ChooseRemoteFolderModal::start_request(FolderTreeItem* item, void (ChooseRemoteFolderModal::*body)(),
                                            finish_slot finished)
{
    disable_all_buttons();
    // The worker gets the id as a plain copy and the name through request_name. It must not touch
    // the item, which belongs to the GUI thread. A name has to be stored before this call, as the
    // body may start at once.
    request_folder_id = item != nullptr ? item->id : 0;
    request_item = item;
    watcher = new QFutureWatcher<void>(this);
    // Connected before setFuture(), so that even a request that ends immediately is reported.
    connect(watcher, &QFutureWatcher<void>::finished, this, finished);
    future = QtConcurrent::run(this, body);
    watcher->setFuture(future);
}

void ChooseRemoteFolderModal::start_account_request()
{
    start_request(nullptr, &ChooseRemoteFolderModal::get_account, &ChooseRemoteFolderModal::accountFinished);
}

// Runs on the worker thread. The platform version is asked for only when the account was obtained;
// if that second call fails, platform_version stays as it was, and root_folders_generated()
// decides with what it holds.
void ChooseRemoteFolderModal::get_account()
{
    const auto answer = api.get_account_infos();
    account_result = {answer.first, static_cast<int>(answer.second)};
    boost::tuples::tuple<unsigned int, unsigned int, unsigned int> version;
    if (answer.first != nullptr && api.check_platform_version(&version) == ApiResponse::Ok)
        platform_version = std::to_string(version.get<0>()) + "." + std::to_string(version.get<1>()) + "." +
                           std::to_string(version.get<2>());
}

// Runs on the worker thread and leaves its outcome in listing_result and listing_status for
// listingFinished().
void ChooseRemoteFolderModal::get_remote_folder()
{
    QFlags<FolderInfoCustom::Field> fields(FolderInfoCustom::Id | FolderInfoCustom::Name |
                                           FolderInfoCustom::CanWrite | FolderInfoCustom::SubFolders);
    // place_root() needs the owner and the flags to sort the roots into spaces.
    if (platform_has_spaces)
        fields |= QFlags<FolderInfoCustom::Field>(FolderInfoCustom::OwnerId | FolderInfoCustom::Flags);
    std::unique_ptr<http_response> response(
        api.requestFolderInfos(request_folder_id, 0, fields, QFlags<FileInfoCustom::Field>()));
    switch (response->http_code) {
    case 200:
        // Status 200 alone is no success: a non-zero result, or a body that yields no folder, ends
        // as OtherError.
        listing_result.reset(response->result == 0
                                 ? jsonparsing::get_folder_infos(std::move(response->body), request_folder_id)
                                 : nullptr);
        listing_status = listing_result ? ApiResponse::Ok : ApiResponse::OtherError;
        break;
    case 404:
        listing_status = ApiResponse::NotFound;
        break;
    case 403:
        listing_status = ApiResponse::Forbidden;
        break;
    default:
        listing_status = ApiResponse::OtherError;
        break;
    }
}

void ChooseRemoteFolderModal::create_new_folder()
{
    folder_result = api.create_folder(request_name, request_folder_id, false, nullptr, false);
}

void ChooseRemoteFolderModal::rename_folder()
{
    folder_result = api.rename_folder(request_folder_id, request_name);
}

void ChooseRemoteFolderModal::delete_folder()
{
    deletion_result = api.delete_folder(request_folder_id);
}

// Makes the dialog idle again. The raw result pointers are overwritten, not freed, and the request
// members are cleared, so each finish slot must first take what it still needs.
void ChooseRemoteFolderModal::reset_all_async_variables()
{
    // This runs inside the watcher's own finished signal, hence the deferred deletion.
    if (watcher != nullptr)
        watcher->deleteLater();
    watcher = nullptr;
    request_folder_id = 0;
    listing_result.reset();
    listing_status = ApiResponse::OtherError;
    request_item = nullptr;
    request_parent = nullptr;
    folder_result = {nullptr, ApiResponse::OtherError};
    request_name.clear();
    deletion_result = ApiResponse::OtherError;
    account_result = {nullptr, 0};
}

void ChooseRemoteFolderModal::accountFinished()
{
    genericcontainer<std::string> record;
    record.set("return_value",
               std::make_pair(account_result.first,
                              static_cast<accountreturntype::accountreturntype>(account_result.second)));
    // The record carries the pointer from here on, and root_folders_generated() hands it to
    // account.
    account_result.first = nullptr;
    // Must come before the roots are generated: with watcher still set, their listings would all
    // be queued instead of the first one starting.
    reset_all_async_variables();
    root_folders_generated(record);
}

void ChooseRemoteFolderModal::root_folders_generated(genericcontainer<std::string> result)
{
    const auto answer =
        result.get<std::pair<accountinfos*, accountreturntype::accountreturntype>>("return_value");
    if (answer.first == nullptr) {
        // Without an account there is nothing to choose, so leaving is the only action offered.
        cancel_button->setEnabled(true);
        show_error("TV_GUI_GET_ACCOUNT_ERROR", std::string());
        return;
    }
    account.reset(answer.first);
    platform_has_spaces = version_has_spaces(platform_version, platform_has_spaces);
    if (account->roots.empty()) {
        cancel_button->setEnabled(true);
        show_error("TV_GUI_NO_ROOT_FOR_ACCOUNT", std::string());
        return;
    }
    // A root is known only by its id at this point; listingFinished() fills in its name. The
    // loading child makes the entry expandable until then.
    auto root_entry = [this](long long id) {
        auto* entry = new FolderTreeItem(std::string(), id, false, nullptr);
        set_loading_child(entry);
        return entry;
    };
    if (platform_has_spaces) {
        // The two space entries carry id 0, which keeps them from being listed, accepted, renamed
        // or deleted.
        company_space_item =
            new FolderTreeItem(text("TV_GUI_CORPORATE_SPACE").toStdString(), 0, false, nullptr);
        shared_space_item = new FolderTreeItem(text("TV_GUI_SHARED_SPACE").toStdString(), 0, false, nullptr);
        tree->addTopLevelItem(company_space_item);
        tree->addTopLevelItem(shared_space_item);
        // Every root starts under the company space; place_root() moves it, if needed, once its
        // listing tells where it belongs.
        for (long long id : account->roots)
            company_space_item->addChild(root_entry(id));
        // The first call starts a request and the others queue up. Answers arrive through the
        // event loop, so no entry moves away while this loop counts children.
        for (int i = 0; i < company_space_item->childCount(); ++i)
            start_fetching_item(company_space_item->child(i));
    } else {
        for (long long id : account->roots)
            tree->addTopLevelItem(root_entry(id));
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* entry = tree->topLevelItem(i);
            if (i == 0) {
                entry->setSelected(true);
                // Expanding calls folderExpanded(), which starts the listing of the first root;
                // the other roots are then queued behind it.
                entry->setExpanded(true);
            } else {
                start_fetching_item(entry);
            }
        }
    }
    // Usually a listing is already running by now, and its finish slot enables the buttons.
    if (watcher == nullptr)
        enable_all_buttons();
}

// Listing.

void ChooseRemoteFolderModal::set_loading_child(FolderTreeItem* item)
{
    const QString loading = text("TV_GUI_LOADING_MSG");
    // An entry that already waits keeps its placeholder, as when it is queued first and fetched
    // later.
    if (item->childCount() == 1 && item->child(0)->text(0) == loading)
        return;
    const QSignalBlocker quiet(tree);
    qDeleteAll(item->takeChildren());
    item->addChild(new FolderTreeItem(loading.toStdString(), nullptr));
}

void ChooseRemoteFolderModal::set_entry_text(FolderTreeItem* item, const std::string& shown)
{
    // Texts the dialog sets are no user edit.
    const QSignalBlocker quiet(tree);
    item->setText(0, QString::fromStdString(shown));
}

void ChooseRemoteFolderModal::folderExpanded(QTreeWidgetItem* item)
{
    FolderTreeItem* entry = entry_of(item);
    // Expanding a space entry, which has id 0, asks the platform for nothing.
    if (entry != nullptr && entry->id != 0)
        start_fetching_item(entry);
}

void ChooseRemoteFolderModal::start_fetching_item(QTreeWidgetItem* item)
{
    FolderTreeItem* entry = entry_of(item);
    // Nothing to fetch, but the queues are still given a chance to move on.
    if (entry == nullptr || entry->loaded || !entry->is_folder) {
        check_pending_requests();
        return;
    }
    // Shown before the busy test, so a queued entry reads as loading as well.
    set_loading_child(entry);
    if (watcher != nullptr) {
        pending_listings.push_back(entry);
        return;
    }
    start_request(entry, &ChooseRemoteFolderModal::get_remote_folder,
                  &ChooseRemoteFolderModal::listingFinished);
}

void ChooseRemoteFolderModal::place_root(FolderTreeItem* item, const FolderInfoCustom& listed)
{
    // Only the account's own root entries are moved; a folder found further down stays under its
    // parent.
    if (!platform_has_spaces || account == nullptr ||
        std::find(account->roots.begin(), account->roots.end(), item->id) == account->roots.end())
        return;
    // Flags of 2 leave the root where it was first put, under the company space.
    if (listed.flags == 2)
        return;
    QTreeWidgetItem* parent = item->parent();
    // Neither call deletes the item, so it can be inserted elsewhere together with its children.
    if (parent != nullptr)
        parent->removeChild(item);
    else
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
    // Flags of 6 with the account's own id as owner make the root a top-level entry. Flags of 6
    // with another owner, or any value other than 2 and 6, send it to the shared space.
    if (listed.flags == 6 && listed.owner_id.toStdString() == account->id)
        tree->addTopLevelItem(item);
    else
        shared_space_item->insertChild(0, item);
}

void ChooseRemoteFolderModal::listingFinished()
{
    // The results are copied out first, because the reset below clears them. The reset in turn
    // must precede enable_all_buttons(), which keeps the accept and add buttons off while watcher
    // is set.
    std::unique_ptr<FolderInfoCustom> listed = std::move(listing_result);
    const ApiResponse status = listing_status;
    FolderTreeItem* entry = request_item;
    reset_all_async_variables();
    {
        const QSignalBlocker quiet(tree);
        qDeleteAll(entry->takeChildren());
    }
    if (status != ApiResponse::Ok || listed == nullptr) {
        enable_all_buttons();
        // loaded stays false, so a later expansion tries the listing again; this message gives way
        // to the loading entry then.
        entry->addChild(new FolderTreeItem(text("TV_GUI_MODAL_WINDOW_LISTING_ERROR").toStdString(), nullptr));
        check_pending_requests();
        return;
    }
    entry->name = listed->name;
    entry->loaded = true;
    entry->can_write = listed->can_write;
    place_root(entry, *listed);
    {
        const QSignalBlocker quiet(tree);
        for (const FolderInfoCustom* folder : listed->folders) {
            auto* child = new FolderTreeItem(folder->name, folder->id, false, nullptr);
            child->can_write = folder->can_write;
            // The placeholder makes the subfolder expandable. Its own content is requested only
            // when the user opens it.
            child->addChild(new FolderTreeItem(text("TV_GUI_LOADING_MSG").toStdString(), nullptr));
            entry->addChild(child);
        }
    }
    set_entry_text(entry, entry->name);
    enable_all_buttons();
    check_pending_requests();
}

// Starts at most one waiting piece of work, in the order listings, creations, renames, deletions.
// Entries that no longer qualify are dropped on the way. If a request is running, the start method
// puts the entry back at the end of its queue, so nothing is lost. Listings go first because a
// creation needs the names already in its folder.
void ChooseRemoteFolderModal::check_pending_requests()
{
    while (!pending_listings.empty()) {
        FolderTreeItem* entry = pending_listings.front();
        pending_listings.pop_front();
        if (entry->is_folder && !entry->loaded) {
            start_fetching_item(entry);
            return;
        }
    }
    while (!pending_creations.empty()) {
        FolderTreeItem* entry = pending_creations.front();
        pending_creations.pop_front();
        // A creation whose folder could not be listed is dropped here.
        if (entry->is_folder && entry->loaded) {
            start_creating_subfolder(entry);
            return;
        }
    }
    while (!pending_renames.empty()) {
        FolderTreeItem* entry = pending_renames.front();
        pending_renames.pop_front();
        if (entry->is_folder && entry->id != 0) {
            start_renaming_subfolder(entry);
            return;
        }
    }
    while (!pending_deletions.empty()) {
        const auto pending = pending_deletions.front();
        pending_deletions.pop_front();
        if (pending.first->is_folder && pending.first->id != 0) {
            start_deleting_subfolder(pending.first, pending.second);
            return;
        }
    }
}

// Creation, rename, deletion.

void ChooseRemoteFolderModal::addButton()
{
    if (FolderTreeItem* entry = selected_entry())
        start_creating_subfolder(entry);
}

void ChooseRemoteFolderModal::start_creating_subfolder(QTreeWidgetItem* item)
{
    FolderTreeItem* entry = entry_of(item);
    if (entry == nullptr || !entry->is_folder || !entry->can_write)
        return;
    // The names inside are needed to find a free one. Expanding triggers the listing, and the
    // creation waits in its queue until check_pending_requests() finds the folder loaded.
    if (!entry->loaded) {
        pending_creations.push_back(entry);
        entry->setExpanded(true);
        return;
    }
    if (watcher != nullptr) {
        pending_creations.push_back(entry);
        return;
    }
    const QString base = text("TV_GUI_MODAL_WINDOW_NEW_FOLDER");
    QString candidate = base;
    int counter = 1;
    // Each clash takes the next number and restarts the scan, since the new candidate may match a
    // child already passed. With base X and children "X" and "X (1)", the candidates are "X", "X
    // (1)" and then "X (2)", which is free.
    for (int i = 0; i < entry->childCount(); ++i) {
        if (entry->child(i)->text(0) == candidate) {
            candidate = base + QStringLiteral(" (") + QString::number(counter++) + QStringLiteral(")");
            i = -1;
        }
    }
    request_name = candidate.toStdString();
    start_request(entry, &ChooseRemoteFolderModal::create_new_folder,
                  &ChooseRemoteFolderModal::folderCreationFinished);
}

void ChooseRemoteFolderModal::folderCreationFinished()
{
    // Takes ownership before the reset, which would overwrite the pointer without freeing it.
    std::unique_ptr<FolderInfoCustom> created(folder_result.first);
    folder_result.first = nullptr;
    FolderTreeItem* entry = request_item;
    const std::string name = request_name;
    reset_all_async_variables();
    if (created == nullptr) {
        enable_all_buttons();
        show_error("TV_GUI_MODAL_WINDOW_NEW_FOLDER_ERROR", name);
        check_pending_requests();
        return;
    }
    auto* child = new FolderTreeItem(name, created->id, true, nullptr);
    child->can_write = true;
    // itemChanged() ignores entries without this mark. The mark and the Qt flag are set before the
    // child joins the tree, so setting them raises no itemChanged signal.
    child->editable = true;
    child->setFlags(child->flags() | Qt::ItemIsEditable);
    {
        const QSignalBlocker quiet(tree);
        entry->addChild(child);
    }
    if (!entry->isExpanded())
        entry->setExpanded(true);
    // The new folder becomes the only selected one, ready to be accepted or to receive a
    // subfolder.
    tree->clearSelection();
    child->setSelected(true);
    enable_all_buttons();
    check_pending_requests();
}

// Handles the user's edits of a name: a new name queues a rename, an emptied one asks for
// deletion. Texts set through set_entry_text() don't arrive here, as it blocks the tree's signals.
void ChooseRemoteFolderModal::itemChanged(QTreeWidgetItem* item, int)
{
    FolderTreeItem* entry = entry_of(item);
    if (entry == nullptr || !entry->editable || entry->id == 0)
        return;
    const std::string typed = entry->text(0).toStdString();
    // entry->name holds the last name confirmed by the platform, so an edit that ends on the same
    // text costs no request.
    if (typed == entry->name)
        return;
    // A name the engine would refuse never reaches the platform.
    if (!typed.empty() && !genericfilesystem::is_safe_name(typed)) {
        // Puts the confirmed name back without raising another itemChanged signal.
        set_entry_text(entry, entry->name);
        show_error("TV_GUI_MODAL_WINDOW_FOLDER_RENAMED_ERROR", typed);
        return;
    }
    // The edited text may belong elsewhere among its siblings, so they are sorted again in the
    // header's current order.
    if (entry->parent() != nullptr)
        entry->parent()->sortChildren(0, tree->header()->sortIndicatorOrder());
    if (!typed.empty())
        pending_renames.push_back(entry);
    else
        emit folderHasBeenDeleted(entry);
    // Starts the rename at once when idle. A deletion isn't queued yet at this point;
    // folderDeleted() adds it later and calls this again.
    check_pending_requests();
}

void ChooseRemoteFolderModal::start_renaming_subfolder(QTreeWidgetItem* item)
{
    FolderTreeItem* entry = entry_of(item);
    if (entry == nullptr)
        return;
    if (watcher != nullptr) {
        pending_renames.push_back(entry);
        return;
    }
    // Read when the request starts, not when it was queued, so of several edits made meanwhile the
    // latest text is sent.
    request_name = entry->text(0).toStdString();
    start_request(entry, &ChooseRemoteFolderModal::rename_folder,
                  &ChooseRemoteFolderModal::folderRenameFinished);
}

void ChooseRemoteFolderModal::folderRenameFinished()
{
    std::unique_ptr<FolderInfoCustom> renamed(folder_result.first);
    const ApiResponse status = folder_result.second;
    folder_result.first = nullptr;
    const std::string name = request_name;
    FolderTreeItem* entry = request_item;
    reset_all_async_variables();
    if (status == ApiResponse::Ok && renamed != nullptr) {
        // The platform's answer decides the name, which may differ from the one typed. After a
        // failure entry->name is untouched and the old text returns.
        entry->name = renamed->name;
        set_entry_text(entry, entry->name);
    } else {
        show_error("TV_GUI_MODAL_WINDOW_FOLDER_RENAMED_ERROR", name);
        set_entry_text(entry, entry->name);
    }
    enable_all_buttons();
    check_pending_requests();
}

void ChooseRemoteFolderModal::folderDeleted(QTreeWidgetItem* item)
{
    FolderTreeItem* entry = entry_of(item);
    if (entry == nullptr)
        return;
    FolderTreeItem* parent = entry_of(entry->parent());
    // The parent is kept beside the entry, because an entry taken out of the tree no longer knows
    // it and a failed deletion has to put it back.
    pending_deletions.emplace_back(entry, parent);
    // removeChild() doesn't delete the entry: it disappears from view at once but lives on for the
    // request.
    if (parent != nullptr)
        parent->removeChild(entry);
    check_pending_requests();
}

void ChooseRemoteFolderModal::start_deleting_subfolder(QTreeWidgetItem* folder,
                                                       QTreeWidgetItem* former_parent)
{
    FolderTreeItem* entry = entry_of(folder);
    if (entry == nullptr)
        return;
    if (watcher != nullptr) {
        pending_deletions.emplace_back(entry, entry_of(former_parent));
        return;
    }
    start_request(entry, &ChooseRemoteFolderModal::delete_folder,
                  &ChooseRemoteFolderModal::folderDeletionFinished);
    // Set after start_request(), which is early enough: the worker doesn't read it, and the finish
    // slot runs only from the event loop.
    request_parent = entry_of(former_parent);
}

void ChooseRemoteFolderModal::folderDeletionFinished()
{
    const ApiResponse result = deletion_result;
    FolderTreeItem* entry = request_item;
    FolderTreeItem* parent = request_parent;
    reset_all_async_variables();
    // A folder the platform no longer knows is as good as deleted.
    if (result == ApiResponse::Ok || result == ApiResponse::NotFound) {
        // Not deleted at once, since the queues hold bare pointers and one of them may still name
        // this entry. The destructor frees the list.
        deleted_items.append(entry);
    } else {
        show_error("TV_GUI_MODAL_WINDOW_FOLDER_DELETED_ERROR", entry->name);
        // The emptied text is replaced by the confirmed name before the entry goes back under its
        // former parent.
        set_entry_text(entry, entry->name);
        if (parent != nullptr) {
            const QSignalBlocker quiet(tree);
            parent->addChild(entry);
        } else {
            // With no parent to return to, the entry stays out of the tree and is kept for the
            // destructor to free.
            deleted_items.append(entry);
        }
    }
    enable_all_buttons();
    check_pending_requests();
}

// Selection and buttons.

FolderTreeItem* ChooseRemoteFolderModal::selected_entry() const
{
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    return selected.isEmpty() ? nullptr : entry_of(selected.first());
}

bool ChooseRemoteFolderModal::valid_folder_is_selected() const
{
    const FolderTreeItem* entry = selected_entry();
    // Id 0 excludes the space entries, which stand for no folder of their own.
    return entry != nullptr && entry->is_folder && entry->id != 0;
}

bool ChooseRemoteFolderModal::writable_folder_is_selected() const
{
    return valid_folder_is_selected() && selected_entry()->can_write;
}

bool ChooseRemoteFolderModal::accept_button_enabled() const
{
    return valid_folder_is_selected() && watcher == nullptr;
}

bool ChooseRemoteFolderModal::add_button_enabled() const
{
    return writable_folder_is_selected() && watcher == nullptr;
}

// Leaves out the busy test on purpose of the layout: during a request the add button is greyed but
// doesn't vanish.
bool ChooseRemoteFolderModal::add_button_visible() const
{
    return writable_folder_is_selected();
}

// Sets each button to what the selection allows, so accept and add may well stay off. Finish slots
// call it after the reset, when watcher is null.
void ChooseRemoteFolderModal::enable_all_buttons()
{
    accept_button->setEnabled(accept_button_enabled());
    cancel_button->setEnabled(true);
    add_button->setEnabled(add_button_enabled());
    add_button->setVisible(add_button_visible());
    add_label->setVisible(add_button_visible());
}

void ChooseRemoteFolderModal::disable_all_buttons()
{
    accept_button->setEnabled(false);
    cancel_button->setEnabled(false);
    add_button->setEnabled(false);
}

// The selection can change while a request runs. The cancel button is left alone here, so that it
// stays disabled until the request has ended.
void ChooseRemoteFolderModal::selectedDirChanged()
{
    accept_button->setEnabled(accept_button_enabled());
    add_button->setEnabled(add_button_enabled());
    add_button->setVisible(add_button_visible());
    add_label->setVisible(add_button_visible());
}

void ChooseRemoteFolderModal::acceptButton()
{
    // Checked again at the click, since selected_entry() is dereferenced below.
    if (!valid_folder_is_selected())
        return;
    FolderTreeItem* entry = selected_entry();
    std::string path;
    // Climbs from the folder to the top and puts each step in front: for b inside a, the path is
    // "/b" and then "/a/b". A space entry above the root adds a step as well. Steps use the
    // confirmed names, not the texts on screen.
    for (QTreeWidgetItem* at = entry; at != nullptr; at = at->parent()) {
        const FolderTreeItem* step = entry_of(at);
        path.insert(0, "/" + (step != nullptr ? step->name : std::string()));
    }
    // Stored before accept(), so the values are ready when exec() returns to the caller.
    selected_id = entry->id;
    selected_path = path;
    accept();
}

void ChooseRemoteFolderModal::closeButton()
{
    reject();
}

void ChooseRemoteFolderModal::show_error(const char* key, const std::string& name)
{
    // An empty name selects the plain text of the key; otherwise the name is passed on as an
    // argument for the message.
    settingservices::messages()->warn(name.empty() ? text(key)
                                                   : legacytext::format(key, {QString::fromStdString(name)}));
}
