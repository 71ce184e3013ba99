/*
 * Feeds a folder tree page and turns what the user checks there into stored sync settings. Each
 * folder node gets a small row id, and the page and this controller talk about rows through
 * signals that carry those ids. The sync_type of the nodes is the working state: check marks
 * change it, validate() completes and totals it, and updateSyncFolders() or save() reads it to
 * write the result. A folder must pass through mapFolders before its row is sent, because an
 * unmapped folder reports row 0, which is the root.
 */
#include "gui/setup/folderselectioncontroller.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "api/apimanager.h"
#include "gui/setup/treeselectionwidget.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <algorithm>

namespace {

using SyncTypes = QFlags<FolderInfoCustom::SyncType>;

// True only if every one of the bits is set; a partial overlap does not count.
bool has_all(const SyncTypes& type, const SyncTypes& bits)
{
    return (type & bits) == bits;
}

void sort_children(FolderInfoCustom* folder)
{
    folder->folders.sort(sortFolder);
}

} // namespace

// Decomposing before lowering splits an accented letter into base letter and accent. "Été" thus
// sorts among the names in e, before "fin", and a name gives the same key whether its accents were
// stored composed or decomposed.
QString normalize(const std::string& name)
{
    return QString::fromStdString(name).normalized(QString::NormalizationForm_D).toLower();
}

bool sortFolder(const FolderInfoCustom* a, const FolderInfoCustom* b)
{
    return normalize(a->name) < normalize(b->name);
}

FolderSelectionController::FolderSelectionController(QWidget* parent, int task)
    : WidgetController(new TreeSelectionWidget(parent), nullptr)
{
    init(task);
}

FolderSelectionController::FolderSelectionController(int task)
    : WidgetController(new TreeSelectionWidget(nullptr), nullptr)
{
    init(task);
}

// The controller owns the tree, so a pointer obtained from tree() must not outlive it.
FolderSelectionController::~FolderSelectionController()
{
    delete root;
}

// For an existing task the tree comes from the database at once and foldersSelected leads straight
// to updateSyncFolders. With task 0 the root stays null until loadRoot fetches it, and
// foldersSelected is left to an outside listener, since save() needs a local path and a direction.
void FolderSelectionController::init(int task)
{
    nextItemId = 1;
    root = nullptr;
    taskId = task;
    if (taskId != 0) {
        root = databasesynchronisation::get_instance()->get_folder(ROOT, taskId, false);
        if (root != nullptr)
            mapFolders(root);
        connect(this, &FolderSelectionController::foldersSelected, this,
                &FolderSelectionController::updateSyncFolders);
    }
    auto* page = qobject_cast<TreeSelectionWidget*>(widget());
    const QPixmap icon(QStringLiteral(":/icons/folder"));
    page->setDefaultItemIcon(icon);
    page->setLoadingIcon(icon);
    // Queued, so the page's handler returns before the loading starts from the event loop.
    connect(page, &TreeSelectionWidget::rootRequested, this, &FolderSelectionController::loadRoot,
            Qt::QueuedConnection);
    connect(this, &FolderSelectionController::rootLoaded, page, &TreeSelectionWidget::setRoot);
    connect(page, &TreeSelectionWidget::itemRequested, this, &FolderSelectionController::loadItem,
            Qt::QueuedConnection);
    connect(this, &FolderSelectionController::itemLoaded, page, &TreeSelectionWidget::setItem);
    connect(this, &FolderSelectionController::expandItem, page, &TreeSelectionWidget::expandItem);
    connect(this, &FolderSelectionController::hideItemHeader, page, &TreeSelectionWidget::hideItemHeader);
    connect(this, &FolderSelectionController::itemExpandable, page, &TreeSelectionWidget::setItemExpandable);
    connect(this, &FolderSelectionController::itemCheckable, page, &TreeSelectionWidget::setItemCheckable);
    connect(page, &TreeSelectionWidget::itemStateChanged, this,
            &FolderSelectionController::onItemStateChanged, Qt::QueuedConnection);
    connect(this, &FolderSelectionController::itemChecked, page, &TreeSelectionWidget::checkItem);
    connect(this, &FolderSelectionController::itemLoadFailed, page, &TreeSelectionWidget::setItemLoadFailed);
    connect(this, &FolderSelectionController::enableValidationButton, page,
            &TreeSelectionWidget::enableValidationButton);
    connect(this, &FolderSelectionController::saveFailed, page, &TreeSelectionWidget::setErrorMessage);
    connect(page, &TreeSelectionWidget::itemSelected, this, &FolderSelectionController::validate);
    connect(page, &TreeSelectionWidget::canceled, this, &FolderSelectionController::canceled);
    // Success and cancel both end in finished; a failed save emits neither, so the user can try
    // again.
    connect(this, &FolderSelectionController::saved, this, &FolderSelectionController::finished);
    connect(this, &FolderSelectionController::canceled, this, &FolderSelectionController::finished);
}

unsigned long long FolderSelectionController::getItemId(const FolderInfoCustom* folder) const
{
    return itemIds.value(folder->id, 0);
}

// Can be run again on a tree that has grown: a known folder keeps its row id and its initial sync
// type, while the descent still reaches new sub-folders. Ids go depth first: root 0, its first
// child 1, that child's first sub-folder 2. The root member must be set beforehand, as row 0 is
// given by comparing with it.
void FolderSelectionController::mapFolders(FolderInfoCustom* folder)
{
    if (!itemIds.contains(folder->id)) {
        const unsigned long long id = folder == root ? 0 : nextItemId++;
        Folder record;
        record.contentComplete =
            has_all(folder->sync_type, FolderInfoCustom::Folders | FolderInfoCustom::Files);
        record.folder = folder;
        // The baseline that listSyncChanges compares with, so it has to be taken before any check
        // mark changes the node.
        record.initialSyncType = folder->sync_type;
        folders.insert(id, record);
        itemIds.insert(folder->id, id);
    }
    for (FolderInfoCustom* child : folder->folders)
        mapFolders(child);
}

void FolderSelectionController::loadRoot()
{
    emit rootLoaded(0, internationalizationmanager::get(QStringLiteral("WIZZARD_FOLDERS_SELECT_ALL")), false);
    // Counts down in sendFolderInfo and stops at 0. Starting from -1 it never gets there, so a
    // tree from the database is sent whole; a freshly fetched one uses 1, which sends the root's
    // children and their children.
    int depth = -1;
    if (root == nullptr) {
        const apifunctions api = apimanager::get_instance()->get_api();
        root = api.get_folder_infos(ROOT, 0, apifunctions::Complete).first;
        if (root != nullptr)
            mapFolders(root);
        depth = 1;
    }
    if (root == nullptr)
        return;
    sort_children(root);
    for (FolderInfoCustom* child : root->folders)
        sendFolderInfo(0, child, depth);
    emit expandItem(0);
}

// Sends one row and, while depth is not 0, the rows below it. The row itself goes first because
// its children name it as their parent.
void FolderSelectionController::sendFolderInfo(unsigned long long parentId, FolderInfoCustom* folder,
                                               int depth)
{
    const unsigned long long id = getItemId(folder);
    emit itemLoaded(parentId, id, QString::fromStdString(folder->name));
    if (FolderInfoCustom::isVirtualRoot(folder->id))
        emit itemCheckable(id, false);
    // The count can announce sub-folders that are not in memory yet; the row must be expandable
    // for the user to ask for them.
    if (folder->nb_d_folders != 0 || !folder->folders.empty())
        emit itemExpandable(id, true);
    sort_children(folder);
    if (depth != 0)
        for (FolderInfoCustom* child : folder->folders)
            sendFolderInfo(id, child, depth - 1);
    // Sent after the children, so their rows exist when the state is applied. The first match
    // wins, and Full is tested before Partial.
    if (has_all(folder->sync_type, FolderInfoCustom::Full))
        emit itemChecked(id);
    else if (has_all(folder->sync_type, FolderInfoCustom::Partial))
        emit expandItem(id);
    else if (folder->sync_type.testFlag(FolderInfoCustom::Self))
        emit itemExpandable(id, true);
}

void FolderSelectionController::loadItem(unsigned long long id)
{
    // Bound to this controller: a load still waiting when it goes never runs.
    QTimer::singleShot(10, this, [this, id] { runLoad(id); });
}

// Completes a folder's child list if needed, then sends one row per child. The id is checked again
// here because the call comes from a timer.
void FolderSelectionController::runLoad(unsigned long long id)
{
    if (!folders.contains(id))
        return;
    // A reference into the hash: mapFolders below may insert and so move the entries, which is why
    // record is not used after the merge.
    Folder& record = folders[id];
    FolderInfoCustom* f = record.folder;
    if (f == nullptr)
        return;
    // Asks the platform once per folder, and only if children may be lacking: 5 announced but 2
    // known, or a sync type that did not hold both Folders and Files when first mapped. After a
    // failure listed stays false, so opening the row again retries.
    if (!record.listed && (f->nb_d_folders > f->folders.size() || !record.contentComplete)) {
        const apifunctions api = apimanager::get_instance()->get_api();
        FolderInfoCustom* loaded = api.get_folder_infos(f->id, 1, apifunctions::Complete).first;
        if (loaded == nullptr) {
            logger::error_log("[GUI] Selection dossier synchro : liste du dossier " + std::to_string(f->id) +
                              " indisponible");
            emit itemLoadFailed(id);
            return;
        }
        // Nodes already in the tree stay: the records point to them.
        for (FolderInfoCustom* child : loaded->folders) {
            auto same =
                std::find_if(f->folders.begin(), f->folders.end(),
                             [child](const FolderInfoCustom* known) { return known->id == child->id; });
            // With A and B known and A, B and C loaded, only C is taken over; the loaded copies of
            // A and B are dropped after handing on what they know.
            if (same == f->folders.end()) {
                child->parent = f;
                f->folders.push_back(child);
                continue;
            }
            FolderInfoCustom* known = *same;
            known->nb_d_folders = child->nb_d_folders;
            // The swap leaves child with the empty list, so deleting it does not touch the
            // sub-folders that moved to the known node.
            if (known->folders.empty()) {
                for (FolderInfoCustom* grandchild : child->folders)
                    grandchild->parent = known;
                known->folders.swap(child->folders);
            }
            delete child;
        }
        // The entries now belong to f or are already deleted, so the list is emptied before its
        // holder goes.
        loaded->folders.clear();
        delete loaded;
        record.listed = true;
    }
    sort_children(f);
    // Nothing was found below, so the row loses its expand mark.
    if (f->folders.empty()) {
        emit itemExpandable(id, false);
        return;
    }
    // The list may have grown: copy before mapping.
    const std::vector<FolderInfoCustom*> children = f->folders;
    for (FolderInfoCustom* child : children) {
        // Mapping comes first because sendFolderInfo looks up the row id. Depth 0 sends the child
        // alone; its own children follow when it is opened.
        mapFolders(child);
        sendFolderInfo(id, child, 0);
    }
}

// Changes the sync type of this one node and leaves parents and children alone; their rows have to
// report their own states.
void FolderSelectionController::onItemStateChanged(unsigned long long id, int state)
{
    if (!folders.contains(id) || folders.value(id).folder == nullptr)
        return;
    FolderInfoCustom* node = folders.value(id).folder;
    switch (state) {
    case Qt::Unchecked:
        node->sync_type &= ~SyncTypes(FolderInfoCustom::Full);
        break;
    case Qt::PartiallyChecked:
        // Files is cleared before Partial is added, so a folder that was fully checked does not
        // keep it.
        node->sync_type &= ~SyncTypes(FolderInfoCustom::Files);
        node->sync_type |= FolderInfoCustom::Partial;
        break;
    case Qt::Checked:
        node->sync_type |= FolderInfoCustom::Full;
        break;
    default:
        break;
    }
    // The root row stands for the whole tree: validation is possible as soon as it is at least
    // partially checked.
    if (node == root)
        emit enableValidationButton(state != Qt::Unchecked);
}

void FolderSelectionController::validate()
{
    // An empty message clears the error of an earlier attempt.
    emit saveFailed(QString());
    unsigned long long count = 0;
    unsigned long long size = 0;
    if (root != nullptr)
        validateFolder(root, count, size);
    emit foldersSelected(count, size);
}

// The const covers the controller, not the nodes, whose sync types are completed here. Size adds
// up every Full folder, while count takes only those whose parent lacks Files. If A (size 100,
// with Files set) lies under a parent without Files and holds A1 (size 50), both Full, the result
// is count 1 and size 150.
void FolderSelectionController::validateFolder(FolderInfoCustom* f, unsigned long long& count,
                                               unsigned long long& size) const
{
    if (has_all(f->sync_type, FolderInfoCustom::Full)) {
        size += f->size;
        if (f->parent == nullptr || !f->parent->sync_type.testFlag(FolderInfoCustom::Files))
            ++count;
    } else if (f->sync_type.testFlag(FolderInfoCustom::Virtual)) {
        f->sync_type |= FolderInfoCustom::Partial;
    }
    // Read after the Virtual case above, which may just have set Partial. Each child receives Self
    // before its own visit, because the tests there read its bits.
    const bool opened = has_all(f->sync_type, FolderInfoCustom::Partial);
    for (FolderInfoCustom* child : f->folders) {
        if (opened)
            child->sync_type |= FolderInfoCustom::Self;
        validateFolder(child, count, size);
    }
}

// Compares each folder with its baseline and goes deeper even when it is unchanged, as a
// difference may lie further down.
void FolderSelectionController::listSyncChanges(const FolderInfoCustom* f, QList<SyncChange>& list) const
{
    const SyncTypes before = folders.value(getItemId(f)).initialSyncType;
    const SyncTypes now = f->sync_type;
    if (before != now) {
        SyncChange::createSyncChanges(list, f, before, now, taskId);
        const QString line = QStringLiteral("Selection dossier synchro : %1 '%2' id:%3");
        // The comparison is exact, unlike has_all: another bit beside Full does not match. A
        // folder that became Full covers its subtree, so the descent ends here.
        if (int(now) == FolderInfoCustom::Full) {
            logger::log(line.arg(QStringLiteral("ajout"), QString::fromStdString(f->name)).arg(f->id));
            return;
        }
        // A folder that was Full is logged as removed and its children are still compared. One
        // that went from partly synced to NoSync ends the descent.
        if (int(before) == FolderInfoCustom::Full)
            logger::log(line.arg(QStringLiteral("suppression"), QString::fromStdString(f->name)).arg(f->id));
        else if (int(now) == FolderInfoCustom::NoSync)
            return;
    }
    for (const FolderInfoCustom* child : f->folders)
        listSyncChanges(child, list);
}

// An unchanged tree hands over an empty list, and saved still depends on that call succeeding.
void FolderSelectionController::updateSyncFolders()
{
    QList<SyncChange> list;
    if (root != nullptr)
        listSyncChanges(root, list);
    if (!SyncChange::setSyncChanges(taskId, list)) {
        fail("FOLDER_SELECTION_SAVE_ERROR", "[GUI] Selection dossier synchro : enregistrement impossible");
        return;
    }
    emit saved();
}

QList<long long> FolderSelectionController::selectedFolderIds() const
{
    QList<long long> ids;
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        const FolderInfoCustom* node = it.value().folder;
        if (node == nullptr || FolderInfoCustom::isVirtualFolder(node->id) ||
            !has_all(node->sync_type, FolderInfoCustom::Full) || node->parent == nullptr)
            continue;
        // Keeps only the top of each selected branch: if folder 12 is exactly Full and contains
        // folder 15, also Full, the list holds 12 alone. Children of a virtual folder are listed
        // themselves, since the virtual parent is not.
        if (int(node->parent->sync_type) != FolderInfoCustom::Full ||
            FolderInfoCustom::isVirtualFolder(node->parent->id))
            ids.append(node->id);
    }
    // QHash iterates in no fixed order; sorting makes the result repeatable.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void FolderSelectionController::fail(const char* key, const std::string& line)
{
    logger::error_log(line);
    emit saveFailed(internationalizationmanager::get(QString::fromLatin1(key)));
}

// Creates the local folder, the task, its folder list and its status, in that order, and stops at
// the first failure with a message. The folder comes first so that a bad path fails before the
// database is touched.
void FolderSelectionController::save(const QString& localPath, SyncDirection direction)
{
    const QList<long long> ids = selectedFolderIds();
    if (!QDir().mkpath(localPath)) {
        fail("WIZZARD_SAVE_FOLDER_ERROR",
             "[GUI] Creation du dossier racine impossible : " + localPath.toStdString());
        return;
    }
    if (root != nullptr)
        root->setPath(localPath, true);
    syncjob job;
    job.local_folder = QDir::toNativeSeparators(localPath).toStdString();
    job.remote_folder_id = root != nullptr ? root->id : ROOT;
    job.override_mode = brinx::override_mode::NoOverride;
    job.sync_mode = syncmode::TwoWays;
    databasesynchronisation* database = databasesynchronisation::get_instance();
    const int newTask = database->addTask(job);
    if (newTask <= 0) {
        fail("WIZZARD_SAVE_TASK_ERROR", "[GUI] Creation de la tache de synchronisation impossible");
        return;
    }
    const std::string status = direction == SyncDirectionRemote  ? "remote"
                               : direction == SyncDirectionLocal ? "local"
                                                                 : "none";
    // Nothing half made stays behind: the next attempt starts clean.
    const auto undo = [database, newTask] {
        database->deleteTaskStatus(newTask);
        database->deleteTask(newTask);
    };
    // With no ids the folder list is skipped and only the status is written; if storing the list
    // fails, the status is not attempted.
    if ((!ids.isEmpty() && !database->addSyncFolders(newTask, ids)) ||
        !database->addTaskStatus(newTask, status, false)) {
        undo();
        fail("WIZZARD_SAVE_TASK_ERROR",
             "[GUI] Enregistrement de la tache de synchronisation impossible. taid=" +
                 std::to_string(newTask));
        return;
    }
    // The task counts as saved only once the reloaded configuration contains its id; otherwise it
    // is removed again.
    configurationmanager* configuration = configurationmanager::get_instance();
    configuration->load_config_file();
    const std::vector<syncjob> tasks = configuration->get_config().tasks;
    const bool loaded = std::any_of(tasks.begin(), tasks.end(),
                                    [newTask](const syncjob& task) { return task.id == newTask; });
    if (!loaded) {
        undo();
        fail("WIZZARD_SAVE_CONFIG_ERROR",
             "[GUI] Chargement de la configuration impossible apres la creation de la "
             "tache. taid=" +
                 std::to_string(newTask));
        return;
    }
    emit saved();
}

// window() is the top-level widget around the page, or the page itself if it has no parent, so the
// whole dialog closes.
void FolderSelectionController::closeDialog() const
{
    if (QWidget* page = widget())
        if (QWidget* window = page->window())
            window->close();
}
