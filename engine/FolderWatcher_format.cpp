// Reworks the raw events of one delivery into moves, renames and creations
// before they reach the coordinator.
#include "engine/FolderWatcher.h"
#include "engine/account_spaces.h"

#include "MiscClasses/logger.h"
#include "engine/enginelog.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <vector>

#include <sys/stat.h>

namespace {

using Type = LocalEventEntity::EventType;

bool is(const LocalEventEntity& e, Type type, bool file)
{
    return e.getEventType() == type && e.isFile() == file;
}

bool pathExists(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

bool isFolderOnDisk(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether something is at the path, in any letter case: the pair test of a
// deletion and a creation reads the disk as a case-insensitive volume would.
bool existsInAnyCase(const std::string& path)
{
    if (pathExists(path))
        return true;
    // Needed on a case-sensitive volume, where lstat misses "docs" when asked for "Docs". NFC lets
    // a decomposed accent match a composed one, and hidden entries are listed so that a dot folder
    // is not taken for gone. A missing parent gives an empty list, hence false.
    const QFileInfo info(QString::fromStdString(path));
    const QString folded = info.fileName().normalized(QString::NormalizationForm_C).toCaseFolded();
    const QStringList siblings =
        QDir(info.absolutePath())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : siblings)
        if (name.normalized(QString::NormalizationForm_C).toCaseFolded() == folded)
            return true;
    return false;
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

long long localFolderId(int task, const std::string& path)
{
    return folders_manager::get_instance()->get_path_id(task, path, false, true, false);
}

// Every folder below, then every file below, at any depth; hidden entries
// are neither listed nor entered, links never entered.
void listBelow(const QString& top, QStringList& folders, QStringList& files)
{
    const QFileInfoList entries =
        QDir(top).entryInfoList(QDir::Dirs | QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // QFileInfo follows links, so a link to a folder also answers isDir(). The second test
        // keeps the recursion out of it, and the link is listed among the files.
        if (entry.isDir() && !entry.isSymLink()) {
            folders << entry.filePath();
            listBelow(entry.filePath(), folders, files);
        } else {
            files << entry.filePath();
        }
    }
}

LocalEventEntity contentEvent(int task, const QString& path, bool isFile, long long parentId)
{
    LocalEventEntity event(LocalEventEntity::Watcher);
    event.setTaskId(task);
    event.setEventType(LocalEventEntity::Add);
    event.setSourcePath(path.toStdString());
    event.setIsFile(isFile);
    event.setParentId(parentId);
    return event;
}

} // namespace

// The order of the four passes matters. caseOnlyRenames makes the Delete and Move pairs that
// pairsAndTriples expects, deleteThenCreateIsMove sees the creations left by that pass, and
// movesWithoutDestination comes last because a Move still lacking a destination by then has found
// no partner.
void FolderWatcher::formatEvents()
{
    std::vector<LocalEventEntity> renameContent;
    event_list expanded;
    caseOnlyRenames();
    pairsAndTriples(renameContent);
    deleteThenCreateIsMove();
    movesWithoutDestination(expanded);
    // Listed contents are appended only now, so that no pass pairs them with unrelated neighbours
    // and a folder's own creation stands before its contents.
    for (const auto& event : renameContent)
        pendingEvents_.push_back(std::make_unique<LocalEventEntity>(event));
    for (auto& event : expanded)
        pendingEvents_.push_back(std::move(event));
}

// Prepares a folder's change of letter case for pairsAndTriples. Move /t/Docs, Move /t/docs
// becomes Delete /t/Docs, Move /t/docs, which goes on to renameInPlace unless the folder is a
// space. Left as two moves, the pair would be joined into one move with a destination.
void FolderWatcher::caseOnlyRenames()
{
    for (std::size_t i = 0; i + 1 < pendingEvents_.size();) {
        LocalEventEntity& e = *pendingEvents_[i];
        const LocalEventEntity& f = *pendingEvents_[i + 1];
        const QString a = QString::fromStdString(e.getSourcePath());
        const QString b = QString::fromStdString(f.getSourcePath());
        if (is(e, LocalEventEntity::Move, false) && is(f, LocalEventEntity::Move, false) &&
            QDir::cleanPath(a).toLower() == QDir::cleanPath(b).toLower() && a != b) {
            e.setEventType(LocalEventEntity::Delete);
            i += 2;
        } else {
            ++i;
        }
    }
}

// Looks at an event and up to two after it, and rewrites known sequences in place. Events sit
// behind unique_ptr, so e, f and g survive the shifting of the vector; only an erased event dies.
// In the pairing branches, erase(i) brings the partner to i, and the ++i after it passes over that
// partner.
void FolderWatcher::pairsAndTriples(std::vector<LocalEventEntity>& renameContent)
{
    auto& list = pendingEvents_;
    auto erase = [&list](std::size_t at) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(at)); };
    for (std::size_t i = 0; i < list.size();) {
        if (!list[i]) {
            logger::error_log("[FolderWatcher] First iterator Invalid");
            erase(i);
            continue;
        }
        LocalEventEntity& e = *list[i];
        if (e.getSourcePath().empty()) {
            logger::error_log("[FolderWatcher] Event has empty sourcePath. taskId=" +
                              std::to_string(e.getTaskId()));
            erase(i);
            continue;
        }
        const bool hasF = i + 1 < list.size() && list[i + 1];
        LocalEventEntity* f = hasF ? list[i + 1].get() : nullptr;
        LocalEventEntity* g = i + 2 < list.size() ? list[i + 2].get() : nullptr;

        if (is(e, LocalEventEntity::Move, true) && f) {
            if (is(*f, LocalEventEntity::Delete, true) && g) {
                // An editor's save: the file moved away, its copy deleted, the file back.
                if (g->getEventType() == LocalEventEntity::Move && g->getSourcePath() == e.getSourcePath()) {
                    g->setEventType(LocalEventEntity::Add);
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i),
                               list.begin() + static_cast<std::ptrdiff_t>(i + 2));
                }
                // After a matched triple this passes the surviving g. Otherwise it passes only e,
                // so the Delete can still pair with g on the next round.
                ++i;
            } else if (is(*f, LocalEventEntity::Move, true)) {
                f->setEventType(LocalEventEntity::Add);
                erase(i);
                ++i;
            } else {
                ++i;
            }
            continue;
        }
        if (is(e, LocalEventEntity::Delete, true) && f) {
            if (is(*f, LocalEventEntity::Move, true)) {
                // Delete /t/a.txt, Move /t/b.txt becomes one Move from /t/a.txt to /t/b.txt. The
                // destination is copied first, because setSourcePath overwrites the path it comes
                // from.
                f->setDestPath(f->getSourcePath());
                f->setSourcePath(e.getSourcePath());
                erase(i);
            }
            ++i;
            continue;
        }
        // A lone folder creation stays in the list and is also remembered by path, for a Move in a
        // later delivery. emplace keeps the first copy if the path is already there.
        if (is(e, LocalEventEntity::Add, false) && list.size() == 1) {
            rememberedCreations_.emplace(e.getSourcePath(), e);
            ++i;
            continue;
        }
        if (is(e, LocalEventEntity::Add, false) && f) {
            if (f->getEventType() == LocalEventEntity::Move) {
                // With /t/New remembered, Add /t/New, Move /t/Plans becomes Delete /t/New, Add
                // /t/Plans, since the earlier delivery kept its creation. Otherwise only Add
                // /t/Plans is left. The clear below forgets every remembered creation, not just
                // this one.
                if (rememberedCreations_.count(e.getSourcePath())) {
                    // Created in an earlier delivery, named now.
                    e.setEventType(LocalEventEntity::Delete);
                    f->setEventType(LocalEventEntity::Add);
                    rememberedCreations_.clear();
                    ++i;
                } else {
                    f->setEventType(LocalEventEntity::Add);
                    erase(i);
                    ++i;
                }
            } else {
                ++i;
            }
            continue;
        }
        if (is(e, LocalEventEntity::Move, false) && f) {
            if (is(*f, LocalEventEntity::Move, false)) {
                e.setDestPath(f->getSourcePath());
                erase(i + 1);
                ++i;
            } else {
                ++i;
            }
            continue;
        }
        if (!is(e, LocalEventEntity::Delete, false) || !f || !is(*f, LocalEventEntity::Move, false)) {
            ++i;
            continue;
        }
        // A folder deleted, a folder moved: the same folder moved or renamed.
        const long long id = localFolderId(e.getTaskId(), e.getSourcePath());
        // A space keeps its name on the platform: its rename stays one move,
        // which the executor undoes, instead of a deletion and new content.
        if (parentOf(e.getSourcePath()) != parentOf(f->getSourcePath()) || account_spaces::is_space(id)) {
            f->setDestPath(f->getSourcePath());
            f->setSourcePath(e.getSourcePath());
            f->setFolderId(id);
            erase(i);
            rememberedCreations_.clear();
            ++i;
        } else {
            // The Delete at i stays and f becomes an Add: /t/Old renamed to /t/New gives Delete
            // /t/Old, Add /t/New, then the contents at the end of the list. The next round
            // examines f again in its new role.
            renameInPlace(i + 1, f->getFolderId(), renameContent);
            ++i;
        }
    }
}

// Contents go to renameContent because the caller is still walking pendingEvents_. If the folder
// is gone, f stays a Move without a destination, which movesWithoutDestination drops when its look
// finds nothing at the path.
void FolderWatcher::renameInPlace(std::size_t at, long long folderId,
                                  std::vector<LocalEventEntity>& renameContent)
{
    LocalEventEntity& f = *pendingEvents_[at];
    const std::string path = f.getSourcePath();
    // Gone again already: nothing to create (never brought back).
    if (!isFolderOnDisk(path))
        return;
    QStringList folders, files;
    listBelow(QString::fromStdString(path), folders, files);
    for (const QString& folder : folders)
        renameContent.push_back(contentEvent(taskId_, folder, false, folderId));
    for (const QString& file : files)
        renameContent.push_back(contentEvent(taskId_, file, true, folderId));
    f.setEventType(LocalEventEntity::Add);
}

// Joins at most one pair per call, then returns. The folder deletion must stand directly before
// the creation and share its last name, ignoring case: Delete /t/a/Docs, Add /t/b/Docs becomes a
// Move from /t/a/Docs to /t/b/Docs.
void FolderWatcher::deleteThenCreateIsMove()
{
    auto& list = pendingEvents_;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        const LocalEventEntity& e = *list[i];
        LocalEventEntity& f = *list[i + 1];
        if (!is(e, LocalEventEntity::Delete, false) || !is(f, LocalEventEntity::Add, false))
            continue;
        // A gap of 1999 passes and 2000 does not. The comparison is unsigned, so a creation dated
        // before the deletion gives a huge value and is refused too.
        if (f.getTime() - e.getTime() >= static_cast<unsigned long long>(mergeWindow_))
            continue;
        const QString oldPath = QString::fromStdString(e.getSourcePath());
        const QString newPath = QString::fromStdString(f.getSourcePath());
        // The old path must be gone in every letter case. After /t/Docs is renamed to /t/docs the
        // scan finds docs, so the Delete and Add made by renameInPlace are not joined again.
        if (QFileInfo(oldPath).fileName().toLower() != QFileInfo(newPath).fileName().toLower() ||
            existsInAnyCase(e.getSourcePath()) || !isFolderOnDisk(f.getSourcePath()))
            continue;
        f.setEventType(LocalEventEntity::Move);
        f.setDestPath(f.getSourcePath());
        f.setSourcePath(e.getSourcePath());
        // Looked up by the old path; 0 leaves the event's own folder id as it was. This must come
        // before the erase, which destroys e, while the log line uses the copied paths.
        const long long id = localFolderId(e.getTaskId(), e.getSourcePath());
        if (id != 0)
            f.setFolderId(id);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        logger::dbg_log(
            QString::fromStdString("[FolderWatcher] Enhanced move detection: Converted delete+create to "
                                   "move [" +
                                   oldPath.toStdString() + "] -> [" + newPath.toStdString() + "]"));
        return;
    }
}

// Settles the moves that found no partner: a path with nothing at it is dropped, and one still
// present becomes a creation, followed by the listed contents if it is a folder.
void FolderWatcher::movesWithoutDestination(event_list& expanded)
{
    // Shared by all folders expanded in this call: with moves for /t/a and /t/a/b, both listings
    // reach /t/a/b/x.txt, but it is added once.
    QSet<QString> seen;
    auto& list = pendingEvents_;
    for (std::size_t i = 0; i < list.size();) {
        LocalEventEntity& e = *list[i];
        if (e.getEventType() != LocalEventEntity::Move || !e.getDestPath().empty()) {
            ++i;
            continue;
        }
        // One look serves both questions; the stream's when it took one.
        const auto known = looks_.find(e.getSourcePath());
        const platform::path_look look =
            known != looks_.end() ? known->second : platform::path_look::at(e.getSourcePath());
        if (!look.present) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        e.setEventType(LocalEventEntity::Add);
        if (S_ISDIR(look.mode)) {
            QStringList folders, files;
            listBelow(QString::fromStdString(e.getSourcePath()), folders, files);
            const auto add = [&](const QString& path, bool isFile) {
                if (seen.contains(path))
                    return;
                seen.insert(path);
                expanded.push_back(
                    std::make_unique<LocalEventEntity>(contentEvent(e.getTaskId(), path, isFile, 0)));
            };
            for (const QString& folder : folders)
                add(folder, false);
            for (const QString& file : files)
                add(file, true);
        }
        ++i;
    }
}

void FolderWatcher::clearTempEvents()
{
    rememberedCreations_.clear();
}

void FolderWatcher::deleteDuplicates()
{
    // A default QMutex cannot be locked twice by one thread, so the caller must not hold mutex_
    // already.
    QMutexLocker lock(&mutex_);
    auto& list = pendingEvents_;
    for (std::size_t i = 0; i < list.size();) {
        const LocalEventEntity& e = *list[i];
        bool later = false;
        if (is(e, LocalEventEntity::Add, false)) {
            const QString parent = QFileInfo(QString::fromStdString(e.getSourcePath())).absolutePath();
            for (std::size_t j = i + 1; j < list.size() && !later; ++j)
                later = list[j]->getEventType() == LocalEventEntity::Add &&
                        QFileInfo(QString::fromStdString(list[j]->getSourcePath())).absolutePath() == parent;
        }
        if (later)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}
