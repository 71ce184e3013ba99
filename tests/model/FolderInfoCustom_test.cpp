/*
 * Tests the folder and file nodes of the model: default values, texts for ids and sync types,
 * ownership, copying, sizes, paths, creation on disk and the status derived from a stored sync
 * type. Most trees are put together with add_folder and add_file, which hand raw nodes over to
 * their parent, so a test holds only the root. The status test works through a reader installed in
 * a shared slot, and clears that slot when it ends.
 */
#include "model/FolderInfoCustom.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <map>

namespace RUVED_UNITY_ID {

namespace {

// The new node belongs to the folder from the push_back on: the caller must not delete it, and the
// returned pointer is good only while the tree lives. Its path is left unset, so a test that needs
// one sets it directly or calls setPath on the root with true.
FileInfoCustom* add_file(FolderInfoCustom* folder, const std::string& name, unsigned long long size)
{
    FileInfoCustom* file = new FileInfoCustom();
    file->name = name;
    file->size = size;
    file->parent = folder;
    folder->files.push_back(file);
    return file;
}

// Sets the link in both directions, the child's parent pointer and the parent's list. Ownership is
// as in add_file, so a stack root is enough to hold a whole tree.
FolderInfoCustom* add_folder(FolderInfoCustom* folder, const std::string& name)
{
    FolderInfoCustom* child = new FolderInfoCustom();
    child->name = name;
    child->parent = folder;
    folder->folders.push_back(child);
    return child;
}

// Counts destructions to check ownership.
int g_destroyed = 0;
// The count goes up when the node is deleted through a FileInfoCustom pointer too, since the base
// destructor is virtual.
class CountedFile : public FileInfoCustom
{
public:
    ~CountedFile() override { ++g_destroyed; }
};

// Answers from two maps filled by the test. An id or path without an entry gives 0, and asking
// with count first keeps the lookup from adding one.
class RecordingReader : public folder_sync_type_reader
{
public:
    std::map<long long, int> by_id;
    std::map<QString, int> by_path;
    int getFolderSyncType(int, long long id) override { return by_id.count(id) ? by_id[id] : 0; }
    int getFolderSyncType(int, const QString& path) override
    {
        return by_path.count(path) ? by_path[path] : 0;
    }
};

} // namespace

TEST(FolderInfoCustom, Defaults)
{
    FolderInfoCustom folder;
    EXPECT_EQ(0, folder.id);
    EXPECT_EQ(0, folder.parent_id);
    EXPECT_EQ(nullptr, folder.parent);
    EXPECT_EQ("", folder.name);
    EXPECT_EQ(0, static_cast<int>(folder.sync_type));
    EXPECT_TRUE(folder.folders.empty());
    EXPECT_TRUE(folder.files.empty());
    // Null is stricter than empty for a QString: a path set to "" would fail here.
    EXPECT_TRUE(folder.remote_path.isNull());
    FileInfoCustom file;
    EXPECT_EQ(0, file.id);
    EXPECT_TRUE(file.guid.isEmpty());
    EXPECT_EQ("", file.hash);
    EXPECT_EQ(nullptr, file.lock);
    EXPECT_TRUE(file.can_download && file.can_write && file.can_edit && file.can_delete && file.can_share);
    EXPECT_EQ("not-a-date-time", file.modification.get_string());
    EXPECT_FALSE(file.creation.isValid());
}

TEST(FolderInfoCustom, IdTextsAndClasses)
{
    // Three negative ids have names and 0 reads as ERROR. Other ids print as numbers, negative or
    // not, as -4 and 42 show.
    const std::pair<long long, const char*> texts[] = {{-1, "ROOT"}, {-2, "SHARED"}, {-3, "COMPANY"},
                                                       {0, "ERROR"}, {-4, "-4"},     {42, "42"}};
    for (const auto& c : texts)
        EXPECT_EQ(QString(c.second), FolderInfoCustom::idToString(c.first));
    // The id -1 is a virtual folder but not a virtual root, so the two tests cannot stand in for
    // each other.
    EXPECT_FALSE(FolderInfoCustom::isVirtualRoot(-1));
    EXPECT_TRUE(FolderInfoCustom::isVirtualRoot(-2));
    EXPECT_TRUE(FolderInfoCustom::isVirtualRoot(-3));
    EXPECT_TRUE(FolderInfoCustom::isVirtualFolder(-1));
    EXPECT_FALSE(FolderInfoCustom::isVirtualFolder(5));
    EXPECT_TRUE(FolderInfoCustom::shouldBeSaved(-2));
    EXPECT_FALSE(FolderInfoCustom::shouldBeSaved(0));
}

TEST(FolderInfoCustom, SyncTypeTextsAndFlagTests)
{
    // Combinations with a name of their own come before single flags: 3 is 1 + 2 and reads
    // Partial, not a list, and 23 is 16 + 7 and reads Virtual|Full. With 5, which is 1 + 4, only
    // PlaceHolder is printed, while 6, which is 2 + 4, lists both parts.
    const std::pair<int, const char*> cases[] = {
        {0, "NoSYnc"},        {7, "Full"},     {23, "Virtual|Full"},   {5, "PlaceHolder"},
        {6, "Folders|Files"}, {16, "Virtual"}, {1, "PlaceHolder"},     {3, "Partial"},
        {4, "Files"},         {2, "Folders"},  {19, "Virtual|Partial"}};
    for (const auto& c : cases)
        EXPECT_EQ(QString(c.second), FolderInfoCustom::syncTypeToString(QFlags<FolderInfoCustom::SyncType>(
                                         static_cast<FolderInfoCustom::SyncType>(c.first))))
            << c.first;
    // By the table above Partial is 3 and Full is 7. They share bits, yet Full does not count as
    // set, so areFlagsSet asks for the whole mask rather than for some common bit.
    const QFlags<FolderInfoCustom::SyncType> partial(FolderInfoCustom::Partial);
    EXPECT_TRUE(areFlagsSet(partial, FolderInfoCustom::Self));
    EXPECT_TRUE(areFlagsSet(partial, FolderInfoCustom::Partial));
    EXPECT_FALSE(areFlagsSet(partial, FolderInfoCustom::Full));
    EXPECT_TRUE(areFlagsSet(partial, FolderInfoCustom::NoSync));
}

TEST(FolderInfoCustom, DeletingARootDeletesTheTree)
{
    // The counter is global, so it starts again from zero here.
    g_destroyed = 0;
    {
        // The inner block destroys the root before the count is read. One counted file hangs on
        // the root and one on its subfolder, so 2 means that deletion went down the tree and met
        // each file once.
        std::unique_ptr<FolderInfoCustom> root(new FolderInfoCustom());
        FolderInfoCustom* sub = add_folder(root.get(), "sub");
        for (FolderInfoCustom* f : {root.get(), sub}) {
            CountedFile* file = new CountedFile();
            file->parent = f;
            file->lock = new FileLockRecord();
            f->files.push_back(file);
        }
    }
    EXPECT_EQ(2, g_destroyed);
}

TEST(FolderInfoCustom, CopiesNeverShareChildren)
{
    FolderInfoCustom root;
    root.id = 9;
    root.name = "r";
    root.sync_type = FolderInfoCustom::Full;
    root.remote_path = "/r";
    add_folder(&root, "a");
    add_file(&root, "f", 3);
    FolderInfoCustom copy(root);
    EXPECT_EQ(9, copy.id);
    EXPECT_EQ("r", copy.name);
    EXPECT_EQ(QString("/r"), copy.remote_path);
    EXPECT_EQ(FolderInfoCustom::Full, static_cast<int>(copy.sync_type));
    // A folder deletes its children, so a copy that took over the same pointers would delete them
    // a second time. The copy gets the folder's own values and starts without children.
    EXPECT_TRUE(copy.folders.empty());
    EXPECT_TRUE(copy.files.empty());

    FileInfoCustom file;
    file.lock = new FileLockRecord{"u1", "Ann", true, false};
    FileInfoCustom file_copy(file);
    ASSERT_NE(nullptr, file_copy.lock);
    // The copied file has a lock record of its own with the same content, so the two files do not
    // hold one pointer.
    EXPECT_NE(file.lock, file_copy.lock);
    EXPECT_EQ("Ann", file_copy.lock->owner);
}

TEST(FolderInfoCustom, ComputeFolderSize)
{
    FolderInfoCustom empty;
    // A stale size shows that the result replaces the old value instead of being added to it.
    empty.size = 99;
    empty.computeFolderSize();
    EXPECT_EQ(0u, empty.size);

    FolderInfoCustom root;
    add_file(&root, "a", 10);
    add_file(&root, "b", 20);
    FolderInfoCustom* sub = add_folder(&root, "s");
    add_file(sub, "c", 5);
    root.computeFolderSize();
    // 10 + 20 from the root's files and 5 from the subfolder give 35. The same call also stores
    // the subfolder's own 5.
    EXPECT_EQ(35u, root.size);
    EXPECT_EQ(5u, sub->size);
}

TEST(FolderInfoCustom, SetPathRebases)
{
    FolderInfoCustom root;
    root.path = "/old/x";
    root.name = "x";
    FolderInfoCustom* c = add_folder(&root, "c");
    c->path = "/old/x/c";
    FileInfoCustom* f = add_file(c, "f.txt", 1);
    f->path = "/old/x/c/f.txt";

    // With false only the root changes, and its name follows the last part of the new path. The
    // child keeps its old path.
    root.setPath("/a/b", false);
    EXPECT_EQ("b", root.name);
    EXPECT_EQ(QString("/a/b"), root.path);
    EXPECT_EQ(QString("/old/x/c"), c->path);

    // The root already reads /a/b by now, so the children cannot be moved by swapping the root's
    // previous path for the new one: their paths have to be rebuilt from the parent down.
    root.setPath("/a/b", true);
    EXPECT_EQ(QString("/a/b/c"), c->path);
    EXPECT_EQ(QString("/a/b/c/f.txt"), f->path);
    EXPECT_EQ("f.txt", f->name);

    // Without a leading slash this is a relative path on Linux, so it is resolved against the
    // current directory, with the backslashes kept as part of one name.
    f->setParentPath("C:\\x\\y");
    EXPECT_EQ(QDir::currentPath() + "/C:\\x\\y/f.txt", f->path) << "\"\\\" is a name character here";
    EXPECT_EQ(QString("a\\b\\c"), normalizePathForOS("a\\b\\c"));
}

TEST(FolderInfoCustom, CreatesOnDisk)
{
    ruvedtest::TempDir dir;
    const QString base = QString::fromStdString(dir.path());
    FolderInfoCustom root;
    root.setPath(base + "/top", false);
    FolderInfoCustom* sub = add_folder(&root, "sub");
    FileInfoCustom* file = add_file(sub, "f.txt", 0);
    FileInfoCustom* top_file = add_file(&root, "g.txt", 0);
    // Called again with true now that the children exist, because add_folder and add_file gave
    // them no path.
    root.setPath(base + "/top", true);

    // Without flags only the folder itself is created, so the subfolder is still absent. The next
    // call adds files and folders, and succeeds although the top folder is already there.
    EXPECT_TRUE(root.create());
    EXPECT_TRUE(QFileInfo(base + "/top").isDir());
    EXPECT_FALSE(QFileInfo(sub->path).exists());

    EXPECT_TRUE(root.create(FolderInfoCustom::CreateFiles | FolderInfoCustom::CreateFolders));
    EXPECT_TRUE(QFileInfo(sub->path).isDir());
    EXPECT_TRUE(QFileInfo(file->path).isFile());
    EXPECT_TRUE(QFileInfo(top_file->path).isFile());

    ruvedtest::write_file(file->path.toStdString(), "kept");
    // Creating a file that exists succeeds and must not empty it.
    EXPECT_TRUE(file->create());
    EXPECT_EQ("kept", ruvedtest::read_file(file->path.toStdString()));

    // A file standing where a folder must go makes the creation fail.
    FileInfoCustom blocked;
    blocked.path = QString::fromStdString(file->path.toStdString() + "/inner");
    EXPECT_FALSE(blocked.create());
}

TEST(FolderInfoCustom, FileStatusFromStoredSyncType)
{
    // Without a reader no sync type can be looked up, and the status is Error.
    folder_sync_type_reader_slot().install(nullptr);
    EXPECT_EQ(FileStatus::Error, FolderInfoCustom::getFileStatus(1, 5LL));

    auto reader = std::make_shared<RecordingReader>();
    reader->by_id = {{1, FolderInfoCustom::Full},
                     {2, FolderInfoCustom::PlaceHolder},
                     {3, 0},
                     {4, FolderInfoCustom::Partial}};
    reader->by_path = {{QString("/t/full"), FolderInfoCustom::Full}};
    folder_sync_type_reader_slot().install(reader);
    // Full and Partial give Ok, PlaceHolder gives Online, and a stored 0 gives Error, the same as
    // a path the reader has no entry for.
    EXPECT_EQ(FileStatus::Ok, FolderInfoCustom::getFileStatus(1, 1LL));
    EXPECT_EQ(FileStatus::Online, FolderInfoCustom::getFileStatus(1, 2LL));
    EXPECT_EQ(FileStatus::Error, FolderInfoCustom::getFileStatus(1, 3LL));
    EXPECT_EQ(FileStatus::Ok, FolderInfoCustom::getFileStatus(1, 4LL));
    EXPECT_EQ(FileStatus::Ok, FolderInfoCustom::getFileStatus(1, std::string("/t/full")));
    EXPECT_EQ(FileStatus::Error, FolderInfoCustom::getFileStatus(1, QString("/t/none")));
    // The slot outlives the test, so the reader is taken out for the tests that follow.
    folder_sync_type_reader_slot().install(nullptr);
}

namespace {

// Names that must stay one entry inside their parent folder.
struct OddName
{
    // The label names the test case, since gtest does not accept backslashes, dots or colons in
    // test names.
    const char* label;
    const char* name;
};

class OddNameTest : public ::testing::TestWithParam<OddName>
{
};

} // namespace

TEST_P(OddNameTest, StaysOneEntryOfItsParent)
{
    ruvedtest::TempDir dir;
    // Two levels down on purpose: were the backslashes of "..\..\x" read as separators, the file
    // would land directly in the temporary folder, where the listing below expects nothing but p.
    const QString parent = QString::fromStdString(dir.child("p/q"));
    QDir().mkpath(parent);
    FileInfoCustom file;
    file.name = GetParam().name;
    file.setParentPath(parent);
    EXPECT_EQ(parent + "/" + QString::fromStdString(GetParam().name), file.path);
    ASSERT_TRUE(file.create());
    EXPECT_TRUE(QFileInfo::exists(parent + "/" + QString::fromStdString(GetParam().name)));
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"p"});

    FolderInfoCustom folder;
    folder.name = GetParam().name;
    folder.setParentPath(parent, false);
    EXPECT_EQ(parent + "/" + QString::fromStdString(GetParam().name), folder.path);
}

// Qt reads a path that starts with a colon as a built-in resource, so these names reach the disk
// only as the last part of a full path.
INSTANTIATE_TEST_SUITE_P(Names, OddNameTest,
                         ::testing::Values(OddName{"BackslashDots", "..\\..\\x"},
                                           OddName{"ColonResource", ":ca-bundle.crt"},
                                           OddName{"Colon", ":x"}),
                         [](const ::testing::TestParamInfo<OddName>& info) {
                             return std::string(info.param.label);
                         });

} // namespace RUVED_UNITY_ID
