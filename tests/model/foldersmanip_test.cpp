/*
 * Checks the search, path, removal and counting functions of foldersmanip on small trees built in
 * memory. Two helpers create the nodes with new, link them in both directions and hand back plain
 * pointers, while the root of a tree is held by a unique_ptr. The searches are compared by
 * address, so a hit must be the very node that was built. Trees are queried as built except in the
 * removal test, which takes nodes out step by step. The null-root test needs no tree and reads the
 * shared logger's output from a temporary file instead.
 */
#include "MiscClasses/logger.h"
#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"
#include "tests/support/file_wait.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>
#include <memory>

namespace RUVED_UNITY_ID {

namespace {

// A null parent makes a root, which the caller has to own. Otherwise the node is appended to the
// parent's folders, so the order of the calls is the order a search meets the siblings in.
FolderInfoCustom* folder(FolderInfoCustom* parent, const std::string& name, long long id)
{
    FolderInfoCustom* f = new FolderInfoCustom();
    f->name = name;
    f->id = id;
    f->parent = parent;
    if (parent != nullptr)
        parent->folders.push_back(f);
    return f;
}

// Unlike folder(), this needs a parent: the pointer is dereferenced without a check.
FileInfoCustom* file(FolderInfoCustom* parent, const std::string& name, long long id)
{
    FileInfoCustom* f = new FileInfoCustom();
    f->name = name;
    f->id = id;
    f->parent = parent;
    parent->files.push_back(f);
    return f;
}

// R(1)
// +- A(2): f1(11), [X(20): [Y(21): [dup(22)]]]
// +- B(3): f2(12), f3(13), [dup(30): f4(14)]
// +- file "é" (decomposed, 15), file "top"(16)
struct Fixture
{
    // Members are initialised in the order they are declared, and each line uses nodes made above
    // it, so lines can't be moved freely. A must also stay before B, because the search for "dup"
    // in FindByName depends on that order.
    std::unique_ptr<FolderInfoCustom> root{folder(nullptr, "R", 1)};
    FolderInfoCustom* a = folder(root.get(), "A", 2);
    FolderInfoCustom* b = folder(root.get(), "B", 3);
    FolderInfoCustom* x = folder(a, "X", 20);
    FolderInfoCustom* y = folder(x, "Y", 21);
    FolderInfoCustom* deep_dup = folder(y, "dup", 22);
    FolderInfoCustom* shallow_dup = folder(b, "dup", 30);
    FileInfoCustom* f1 = file(a, "f1", 11);
    FileInfoCustom* f2 = file(b, "f2", 12);
    FileInfoCustom* f3 = file(b, "f3", 13);
    FileInfoCustom* f4 = file(shallow_dup, "f4", 14);
    // The letter e followed by the combining acute accent U+0301 (bytes CC 81), three bytes in
    // all. The composed form of the same character is the two bytes C3 A9, so a plain byte
    // comparison finds them different.
    FileInfoCustom* accent = file(root.get(), "e\xCC\x81", 15);
    FileInfoCustom* top = file(root.get(), "top", 16);
};

} // namespace

TEST(FoldersManip, FindByName)
{
    Fixture t;
    EXPECT_EQ(t.top, foldersmanip::get_file_by_name(t.root.get(), "top", false, false));
    // f4 lies two folders down, in B/dup. Without the recursive flag only the files directly in
    // the given folder are looked at.
    EXPECT_EQ(nullptr, foldersmanip::get_file_by_name(t.root.get(), "f4", false, false));
    EXPECT_EQ(t.f4, foldersmanip::get_file_by_name(t.root.get(), "f4", true, false));
    // Recursion is on here, so the miss comes from the capital letter alone: names are compared
    // with their case.
    EXPECT_EQ(nullptr, foldersmanip::get_file_by_name(t.root.get(), "F4", true, false));
    // The decomposed name is found by the composed one only in platform form.
    EXPECT_EQ(nullptr, foldersmanip::get_file_by_name(t.root.get(), "\xC3\xA9", false, false));
    EXPECT_EQ(t.accent, foldersmanip::get_file_by_name(t.root.get(), "\xC3\xA9", false, true));
    EXPECT_EQ(nullptr, foldersmanip::get_file_by_name(nullptr, "top", true, false));

    EXPECT_EQ(nullptr, foldersmanip::get_folder_by_name(t.root.get(), "X", false, false));
    EXPECT_EQ(t.x, foldersmanip::get_folder_by_name(t.root.get(), "X", true, false));
    // Depth-first by child: three levels below A comes before two below B.
    EXPECT_EQ(t.deep_dup, foldersmanip::get_folder_by_name(t.root.get(), "dup", true, false));
    // Starting from B without recursion reaches B's own child, the "dup" that the recursive search
    // from the root passed over.
    EXPECT_EQ(t.shallow_dup, foldersmanip::get_folder_by_name(t.b, "dup", false, false));
}

TEST(FoldersManip, FindById)
{
    Fixture t;
    // The search by id tests the starting folder itself, and does so even without recursion. Id 3
    // is a direct child and is found too, while 22 is four levels down and needs the recursive
    // flag.
    EXPECT_EQ(t.root.get(), foldersmanip::get_folder_by_id(t.root.get(), 1, false));
    EXPECT_EQ(t.b, foldersmanip::get_folder_by_id(t.root.get(), 3, false));
    EXPECT_EQ(nullptr, foldersmanip::get_folder_by_id(t.root.get(), 22, false));
    EXPECT_EQ(t.deep_dup, foldersmanip::get_folder_by_id(t.root.get(), 22, true));
    EXPECT_EQ(t.f3, foldersmanip::get_file_by_id(t.root.get(), 13, true));
    // 13 is f3 in B, one level below the root, so the same id that was just found is missed
    // without recursion.
    EXPECT_EQ(nullptr, foldersmanip::get_file_by_id(t.root.get(), 13, false));
    EXPECT_EQ(t.top, foldersmanip::get_file_by_id(t.root.get(), 16, false));
    EXPECT_EQ(nullptr, foldersmanip::get_file_by_id(t.root.get(), 99, true));
}

TEST(FoldersManip, NullRootsAreLogged)
{
    ruvedtest::TempDir dir;
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(dir.child("log.txt")));
    EXPECT_EQ(nullptr, foldersmanip::get_folder_by_name(nullptr, "a", true, false));
    EXPECT_EQ(nullptr, foldersmanip::get_folder_by_id(nullptr, 1, true));
    EXPECT_EQ(nullptr, foldersmanip::get_file_by_id(nullptr, 1, true));
    EXPECT_EQ(nullptr, foldersmanip::get_file_by_name(nullptr, "a", true, false));
    // Waits for the message of get_file_by_id, the last of the calls that is expected to log,
    // before the text is searched.
    const std::string log = ruvedtest::wait_for_content(dir.child("log.txt"), "get_file_by_id : Root");
    logger::dispose();
    for (const char* function : {"get_folder_by_name", "get_folder_by_id", "get_file_by_id"})
        EXPECT_NE(std::string::npos,
                  log.find(std::string("[API] foldersmanip::") + function + " : Root folder invalide"))
            << function;
    // A null root gives null in all four functions, but the file search by name says nothing about
    // it.
    EXPECT_EQ(std::string::npos, log.find("get_file_by_name"));
}

TEST(FoldersManip, PathsByDepth)
{
    std::unique_ptr<FolderInfoCustom> r(folder(nullptr, "R", 1));
    FolderInfoCustom* a = folder(r.get(), "A", 2);
    FileInfoCustom* f = file(a, "f", 3);
    // The second argument is the number of leading components to drop. For /R/A/f, 1 drops R and
    // leaves /A/f, and 2 leaves /f. At 3 nothing is left, and a larger number such as 7 gives the
    // empty string as well.
    const std::pair<int, const char*> cases[] = {{0, "/R/A/f"}, {1, "/A/f"}, {2, "/f"}, {3, ""}, {7, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, foldersmanip::get_file_absolute_path(f, c.first)) << c.first;
    EXPECT_EQ("/R/A", foldersmanip::get_folder_absolute_path(a, 0));
    EXPECT_EQ("/A", foldersmanip::get_folder_absolute_path(a, 1));
    EXPECT_EQ("/R", foldersmanip::get_folder_absolute_path(r.get(), 0));
    EXPECT_EQ("", foldersmanip::get_folder_absolute_path(r.get(), 1));
}

TEST(FoldersManip, DetachAndFree)
{
    Fixture t;
    // Detached, not freed: still usable, parent cleared, order of the rest kept.
    EXPECT_TRUE(foldersmanip::remove_folder_from_parent_folder(t.root.get(), t.a, false));
    // The call above was told not to free the folder, so it no longer belongs to the tree and the
    // test takes it over. Without this the whole branch under A would leak.
    std::unique_ptr<FolderInfoCustom> detached(t.a);
    EXPECT_EQ(nullptr, t.a->parent);
    ASSERT_EQ(1u, t.root->folders.size());
    EXPECT_EQ(t.b, t.root->folders[0]);
    EXPECT_EQ(t.f1, foldersmanip::get_file_by_name(t.a, "f1", false, false));
    // A is no longer among the root's children, so a second removal finds nothing and reports
    // false.
    EXPECT_FALSE(foldersmanip::remove_folder_from_parent_folder(t.root.get(), t.a, false));

    // With true the node is freed as well, so t.f2 must not be used after this line. The same goes
    // for t.shallow_dup below, and for f4 inside it.
    EXPECT_TRUE(foldersmanip::remove_file_from_parent_folder(t.b, t.f2, true));
    ASSERT_EQ(1u, t.b->files.size());
    EXPECT_EQ(t.f3, t.b->files[0]);
    EXPECT_TRUE(foldersmanip::remove_folder_from_parent_folder(t.b, t.shallow_dup, true));
    EXPECT_TRUE(t.b->folders.empty());

    // A null parent or a null child counts as success and does nothing. f3 is passed with the free
    // flag set, yet it is still in B afterwards, as the count of 1 shows.
    EXPECT_TRUE(foldersmanip::remove_file_from_parent_folder(nullptr, t.f3, true));
    EXPECT_TRUE(foldersmanip::remove_folder_from_parent_folder(t.b, nullptr, true));
    EXPECT_EQ(1u, t.b->files.size());
    // top belongs to the root and not to B. A file that isn't in the given folder is refused.
    EXPECT_FALSE(foldersmanip::remove_file_from_parent_folder(t.b, t.top, false));
}

TEST(FoldersManip, FileCounts)
{
    std::unique_ptr<FolderInfoCustom> r(folder(nullptr, "R", 1));
    file(r.get(), "a", 2);
    file(r.get(), "b", 3);
    FolderInfoCustom* s = folder(r.get(), "S", 4);
    file(s, "c", 5);
    file(s, "d", 6);
    file(s, "e", 7);
    folder(s, "empty", 8);
    // Files are counted through all levels and folders are not: 2 in R plus 3 in S give 5, and the
    // folder "empty" adds nothing.
    EXPECT_EQ(5u, foldersmanip::totalElementInFolder(r.get()));
    EXPECT_EQ(3u, foldersmanip::totalElementInFolder(s));
    EXPECT_EQ(0u, foldersmanip::totalElementInFolder(nullptr));
    Fixture t;
    // f1 to f4, the accented file and top make 6, with dup's file counted at its depth.
    EXPECT_EQ(6u, foldersmanip::totalElementInFolder(t.root.get()));
}

} // namespace RUVED_UNITY_ID
