/*
 * Checks that looking up a node by name in a node_list gives the same entry as a plain scan in
 * order, whatever was done to the list or its nodes before. A table of changes works on two
 * folders; lookups in both are compared with the scan afterwards, and each row adds expectations
 * of its own. Every row runs on a short list, which is scanned, and on a long one, which is
 * indexed. Many rows rename a node by writing its `name` directly, with no call on the list, so
 * the lookup has to notice that by itself. Two further tests cover mass renames and copied nodes.
 */
#include "MiscClasses/conversions.h"
#include "model/FolderInfoCustom.h"
#include "model/node_list.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

const std::string e_acute_nfc = "\xc3\xa9";  // U+00E9
const std::string e_acute_nfd = "e\xcc\x81"; // e + U+0301
const std::string kelvin = "\xe2\x84\xaa";   // U+212A, NFC "K"

// The lookup as a plain scan in order: the first entry whose name is the
// key or whose NFC form is.
template <class Node> Node* scanned(const node_list<Node>& list, const std::string& key)
{
    // Just the entry's name is normalised, not the key. An NFC key therefore finds an entry stored
    // in either form, while a decomposed key finds one stored in exactly those bytes. Null places
    // are passed over.
    for (Node* node : list)
        if (node != nullptr && (node->name == key || conversions::utf8_to_utf8formc(node->name) == key))
            return node;
    return nullptr;
}

// Every key the cases below look for, in NFC as callers pass them, and a few
// in another form.
const std::vector<std::string>& probe_keys()
{
    // "filler 3" and "filler 70" exist in the first folder of the large round alone, and "missing"
    // in no folder, so both hits and misses are compared.
    static const std::vector<std::string> keys{"a.txt",
                                               "A.txt",
                                               "b.txt",
                                               "c.txt",
                                               "renamed.txt",
                                               "moved.txt",
                                               "caf" + e_acute_nfc,
                                               "caf" + e_acute_nfd,
                                               "K.txt",
                                               kelvin + ".txt",
                                               "filler 3",
                                               "filler 70",
                                               "missing"};
    return keys;
}

// Owns one folder node and fills its lists. Entries are created with plain new and handed to the
// list, so whoever takes one out has to free it or pass it on.
struct Folder
{
    std::unique_ptr<FolderInfoCustom> node = std::make_unique<FolderInfoCustom>();

    FileInfoCustom* add_file(const std::string& name) { return add(node->files, name); }
    FolderInfoCustom* add_folder(const std::string& name) { return add(node->folders, name); }
    template <class Node> Node* add(node_list<Node>& list, const std::string& name)
    {
        // Name and parent are set before the entry is listed, so push_back already sees the final
        // name. The "Inserted" row covers the opposite order.
        auto* entry = new Node();
        entry->name = name;
        entry->parent = node.get();
        list.push_back(entry);
        return entry;
    }
    // Takes the entry out of the list; the caller owns it.
    std::unique_ptr<FileInfoCustom> take(FileInfoCustom* file)
    {
        // The entry is unlinked but not freed, so the pointer can still be wrapped for the caller.
        EXPECT_TRUE(node->files.remove(file));
        return std::unique_ptr<FileInfoCustom>(file);
    }
};

// Both lists answer every probe key as the plain scan does.
void expect_scan_answers(const Folder& folder, const std::string& step)
{
    for (const std::string& key : probe_keys()) {
        // Compares addresses, not names: of two entries that match the same key, the lookup has to
        // return the one the scan meets first.
        EXPECT_EQ(scanned(folder.node->files, key), folder.node->files.named(key))
            << step << ", file " << key;
        EXPECT_EQ(scanned(folder.node->folders, key), folder.node->folders.named(key))
            << step << ", folder " << key;
    }
}

// `change` and `expect` are kept apart so that the comparison with the scan can run between them.
// Entries a change takes out go into `kept`, which keeps them alive, and open to renaming, until
// the test ends.
struct ChangeCase
{
    const char* name;
    // Changes the two folders; the checks run on both after each step.
    std::function<void(Folder& first, Folder& second, std::vector<std::unique_ptr<FileInfoCustom>>& kept)>
        change;
    // What the first folder's lookups must then give (null: no entry).
    std::function<void(const Folder& first, const Folder& second)> expect;
};

// Lets googletest print the row's name, as the struct holds two std::function members that have no
// readable form.
void PrintTo(const ChangeCase& row, std::ostream* out)
{
    *out << row.name;
}

class NodeListChanges : public ::testing::TestWithParam<std::tuple<ChangeCase, std::size_t>>
{
protected:
    void SetUp() override
    {
        // Enough entries before the named ones to go past the index threshold
        // in the large round; none in the small one, which scans.
        const std::size_t fillers = std::get<1>(GetParam());
        for (std::size_t i = 0; i < fillers; ++i) {
            first_.add_file("filler " + std::to_string(i));
            // The offset of 1000 keeps the two folders' fillers distinct, so an entry found in the
            // wrong folder after a move or swap shows up as a mismatch.
            second_.add_file("filler " + std::to_string(i + 1000));
            first_.add_folder("filler " + std::to_string(i));
        }
        first_.add_file("a.txt");
        first_.add_file("b.txt");
        // Same name as a file in this folder: the two lists have to answer from their own entries.
        first_.add_folder("b.txt");
        second_.add_file("c.txt");
    }

    Folder first_;
    Folder second_;
    // Declared last and so destroyed first, while the folders that the entries' `parent` may still
    // point to exist.
    std::vector<std::unique_ptr<FileInfoCustom>> kept_;
};

// Finds a node by its stored bytes without calling named(), so the rows don't rely on the lookup
// they test. It returns null when nothing matches, and most rows use the result at once, so they
// must ask for a file that is there.
FileInfoCustom* file_named(const Folder& folder, const std::string& name)
{
    for (FileInfoCustom* file : folder.node->files)
        if (file != nullptr && file->name == name)
            return file;
    return nullptr;
}

const ChangeCase change_cases[] = {
    {"Inserted",
     [](Folder& first, Folder&, auto&) {
         first.add_file("renamed.txt");
         // Inserting in front moves the other entries back by one place. The new node has no name
         // yet and gets it while already listed.
         first.node->files.insert(first.node->files.begin(), new FileInfoCustom());
         first.node->files[0]->name = "moved.txt";
     },
     [](const Folder& first, const Folder&) {
         EXPECT_NE(nullptr, first.node->files.named("renamed.txt"));
         EXPECT_EQ(first.node->files[0], first.node->files.named("moved.txt"));
     }},
    {"Removed",
     [](Folder& first, Folder&, auto& kept) { kept.push_back(first.take(file_named(first, "a.txt"))); },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ(nullptr, first.node->files.named("a.txt"));
         EXPECT_NE(nullptr, first.node->files.named("b.txt"));
     }},
    {"RemovedThenRenamedOutside",
     [](Folder& first, Folder&, auto& kept) {
         kept.push_back(first.take(file_named(first, "a.txt")));
         // The node is out of the list but now bears the name of an entry still in it; the lookup
         // must keep returning the listed one.
         kept.back()->name = "b.txt";
     },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ(nullptr, first.node->files.named("a.txt"));
         EXPECT_EQ(file_named(first, "b.txt"), first.node->files.named("b.txt"));
     }},
    {"Renamed", [](Folder& first, Folder&, auto&) { file_named(first, "a.txt")->name = "renamed.txt"; },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ(nullptr, first.node->files.named("a.txt"));
         EXPECT_NE(nullptr, first.node->files.named("renamed.txt"));
     }},
    {"RenamedByCopyingAnotherNode",
     [](Folder& first, Folder&, auto&) {
         // Renames by assigning a whole node. `other` belongs to no list, and the assignment must
         // not cut the listed node's tie to its own.
         FileInfoCustom other;
         other.name = "renamed.txt";
         *file_named(first, "a.txt") = other;
     },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ(nullptr, first.node->files.named("a.txt"));
         EXPECT_NE(nullptr, first.node->files.named("renamed.txt"));
     }},
    {"NameCleared", [](Folder& first, Folder&, auto&) { file_named(first, "a.txt")->name.clear(); },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ(nullptr, first.node->files.named("a.txt"));
         // An empty name still counts as a name, so the empty key finds the entry. probe_keys()
         // has no empty key, which leaves this check to the row.
         EXPECT_NE(nullptr, first.node->files.named(""));
     }},
    {"MovedToAnotherFolderThenRenamed",
     [](Folder& first, Folder& second, auto&) {
         FileInfoCustom* moving = first.take(file_named(first, "a.txt")).release();
         moving->parent = second.node.get();
         second.node->files.push_back(moving);
         // Renamed after the move, so the new name must turn up in the second folder and leave no
         // trace in the first.
         moving->name = "moved.txt";
     },
     [](const Folder& first, const Folder& second) {
         EXPECT_EQ(nullptr, first.node->files.named("a.txt"));
         EXPECT_EQ(nullptr, first.node->files.named("moved.txt"));
         EXPECT_EQ(nullptr, second.node->files.named("a.txt"));
         EXPECT_NE(nullptr, second.node->files.named("moved.txt"));
     }},
    {"WholeListMovedToAnotherFolderThenRenamed",
     [](Folder& first, Folder& second, auto&) {
         // The second list's own entries are taken out and deleted first, because the assignment
         // below replaces what the list holds.
         for (FileInfoCustom* file : second.node->files.release())
             delete file;
         second.node->files = std::move(first.node->files);
         // The row leaves `parent` as it was, so the rename has to reach the list that now holds
         // the entry, whatever folder `parent` names.
         file_named(second, "a.txt")->name = "moved.txt";
     },
     [](const Folder& first, const Folder& second) {
         EXPECT_TRUE(first.node->files.empty());
         EXPECT_EQ(nullptr, second.node->files.named("a.txt"));
         EXPECT_NE(nullptr, second.node->files.named("moved.txt"));
         EXPECT_NE(nullptr, second.node->files.named("b.txt"));
     }},
    {"ListsSwappedThenRenamed",
     [](Folder& first, Folder& second, auto&) {
         // Swaps the files but not the folders: first still has a folder "b.txt", while its files
         // must no longer answer to that name.
         first.node->files.swap(second.node->files);
         file_named(first, "c.txt")->name = "renamed.txt";
         file_named(second, "a.txt")->name = "moved.txt";
     },
     [](const Folder& first, const Folder& second) {
         EXPECT_EQ(nullptr, first.node->files.named("c.txt"));
         EXPECT_NE(nullptr, first.node->files.named("renamed.txt"));
         EXPECT_EQ(nullptr, first.node->files.named("b.txt"));
         EXPECT_NE(nullptr, second.node->files.named("moved.txt"));
         EXPECT_NE(nullptr, second.node->files.named("b.txt"));
     }},
    {"PlaceTakenByAnotherNode",
     [](Folder& first, Folder&, auto& kept) {
         FileInfoCustom* old = file_named(first, "a.txt");
         auto* fresh = new FileInfoCustom();
         fresh->name = "renamed.txt";
         // set() takes a position, so the pointer is turned into one: a.txt stands at 0 in the
         // small round and at 80, behind the fillers, in the large one.
         const auto place = static_cast<std::size_t>(
             std::find(first.node->files.begin(), first.node->files.end(), old) - first.node->files.begin());
         first.node->files.set(place, fresh);
         kept.emplace_back(old);
         // The replaced node takes the name of a listed entry after losing its place, and must not
         // be returned for it.
         old->name = "b.txt";
     },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ(nullptr, first.node->files.named("a.txt"));
         EXPECT_NE(nullptr, first.node->files.named("renamed.txt"));
         EXPECT_EQ(file_named(first, "b.txt"), first.node->files.named("b.txt"));
     }},
    {"DestroyedWhileListedThenErased",
     [](Folder& first, Folder&, auto&) {
         FileInfoCustom* doomed = file_named(first, "a.txt");
         delete doomed;
         // The node is already gone, so the predicate compares addresses and reads nothing from
         // it. erase_if must drop the place without deleting the node again.
         first.node->files.erase_if([doomed](const FileInfoCustom* file) { return file == doomed; });
     },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ(nullptr, first.node->files.named("a.txt"));
         EXPECT_NE(nullptr, first.node->files.named("b.txt"));
     }},
    {"AllDestroyedWhileListedThenCleared",
     [](Folder& first, Folder&, auto&) {
         // The loop walks the list while deleting its entries, so it relies on a node's
         // destruction leaving the places alone. clear() then has to forget the pointers without
         // following them.
         for (FileInfoCustom* file : first.node->files)
             delete file;
         first.node->files.clear();
         // The allocator may reuse the address of a deleted node here, so anything still
         // remembered under that address could spoil the lookup.
         first.add_file("a.txt");
     },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ(1u, first.node->files.size());
         EXPECT_NE(nullptr, first.node->files.named("a.txt"));
         EXPECT_EQ(nullptr, first.node->files.named("b.txt"));
     }},
    {"NullPlacesSkipped",
     [](Folder& first, Folder&, auto& kept) {
         FileInfoCustom* old = file_named(first, "a.txt");
         const auto place = static_cast<std::size_t>(
             std::find(first.node->files.begin(), first.node->files.end(), old) - first.node->files.begin());
         first.node->files.set(place, nullptr);
         kept.emplace_back(old);
         // Leaves a second null at the end, behind b.txt, besides the one in the old place of
         // a.txt.
         first.node->files.push_back(nullptr);
     },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ(nullptr, first.node->files.named("a.txt"));
         EXPECT_NE(nullptr, first.node->files.named("b.txt"));
     }},
    {"CaseTwinsKeptApart", [](Folder& first, Folder&, auto&) { first.add_file("A.txt"); },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ("a.txt", first.node->files.named("a.txt")->name.text());
         EXPECT_EQ("A.txt", first.node->files.named("A.txt")->name.text());
     }},
    {"FormTwinsGiveTheFirstInOrder",
     [](Folder& first, Folder&, auto&) {
         first.add_file("caf" + e_acute_nfd);
         first.add_file("caf" + e_acute_nfc);
         first.add_file(kelvin + ".txt");
     },
     [](const Folder& first, const Folder&) {
         // Both entries match the NFC key. The decomposed one was added first and wins, even
         // though the other matches byte for byte.
         EXPECT_EQ("caf" + e_acute_nfd, first.node->files.named("caf" + e_acute_nfc)->name.text());
         EXPECT_EQ("caf" + e_acute_nfd, first.node->files.named("caf" + e_acute_nfd)->name.text());
         // The normalised name is K.txt, so the entry is found under that key. It still has to win
         // after the test body appends a real K.txt behind it.
         EXPECT_EQ(kelvin + ".txt", first.node->files.named("K.txt")->name.text());
     }},
    {"FormTwinRemovedLeavesTheOther",
     [](Folder& first, Folder&, auto& kept) {
         FileInfoCustom* nfd = first.add_file("caf" + e_acute_nfd);
         first.add_file("caf" + e_acute_nfc);
         kept.push_back(first.take(nfd));
     },
     [](const Folder& first, const Folder&) {
         EXPECT_EQ("caf" + e_acute_nfc, first.node->files.named("caf" + e_acute_nfc)->name.text());
         // The remaining entry is the NFC one. Its name would equal this key only if the key were
         // normalised, which the lookup doesn't do.
         EXPECT_EQ(nullptr, first.node->files.named("caf" + e_acute_nfd));
     }},
    {"RenamedIntoAnotherForm",
     [](Folder& first, Folder&, auto&) { file_named(first, "a.txt")->name = "caf" + e_acute_nfd; },
     [](const Folder& first, const Folder&) {
         EXPECT_NE(nullptr, first.node->files.named("caf" + e_acute_nfc));
         // One entry, two ways to it: the NFC key matches its normalised name, the decomposed key
         // its stored bytes.
         EXPECT_EQ(first.node->files.named("caf" + e_acute_nfc),
                   first.node->files.named("caf" + e_acute_nfd));
     }},
    {"SortedKeepsEveryEntry",
     [](Folder& first, Folder&, auto&) {
         // Sorts in descending order, so in the small round a.txt, b.txt becomes b.txt, a.txt. The
         // rename that follows has to work with the new places.
         first.node->files.sort([](const FileInfoCustom* a, const FileInfoCustom* b) {
             return b->name.text() < a->name.text();
         });
         file_named(first, "b.txt")->name = "renamed.txt";
     },
     [](const Folder& first, const Folder&) {
         EXPECT_NE(nullptr, first.node->files.named("a.txt"));
         EXPECT_EQ(nullptr, first.node->files.named("b.txt"));
         EXPECT_NE(nullptr, first.node->files.named("renamed.txt"));
     }},
};

TEST_P(NodeListChanges, LookupsAgreeWithAScanInOrder)
{
    const ChangeCase& row = std::get<0>(GetParam());
    // Searches the first folder before the change, so that the change meets a list that has
    // already answered lookups. The second folder isn't searched until afterwards.
    expect_scan_answers(first_, "before");
    row.change(first_, second_, kept_);
    expect_scan_answers(first_, "first folder after");
    expect_scan_answers(second_, "second folder after");
    row.expect(first_, second_);
    // A later change still reaches the index.
    first_.add_file("K.txt");
    expect_scan_answers(first_, "after one more file");
}

INSTANTIATE_TEST_SUITE_P(Model, NodeListChanges,
                         ::testing::Combine(::testing::ValuesIn(change_cases),
                                            ::testing::Values(std::size_t{0}, std::size_t{80})),
                         [](const ::testing::TestParamInfo<std::tuple<ChangeCase, std::size_t>>& info) {
                             // The suffix tells the two rounds apart: 0 fillers give "Scanned", 80
                             // give "Indexed".
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == 0 ? "Scanned" : "Indexed");
                         });

TEST(NodeListIndex, FolderOfManyNamesFindsEachOneAfterRenames)
{
    Folder folder;
    std::vector<FileInfoCustom*> files;
    for (int i = 0; i < 300; ++i)
        files.push_back(folder.add_file("f" + std::to_string(i)));
    // Renames every third file before any lookup: files[3] goes from f3 to g3, while files[4]
    // stays f4.
    for (int i = 0; i < 300; i += 3)
        files[static_cast<std::size_t>(i)]->name = "g" + std::to_string(i);
    for (int i = 0; i < 300; ++i) {
        const std::string now = (i % 3 == 0 ? "g" : "f") + std::to_string(i);
        const std::string before = "f" + std::to_string(i);
        EXPECT_EQ(files[static_cast<std::size_t>(i)], folder.node->files.named(now)) << now;
        if (i % 3 == 0) {
            // The old name must be gone as well: after the rename, f3 belongs to no file.
            EXPECT_EQ(nullptr, folder.node->files.named(before)) << before;
        }
    }
}

TEST(NodeListIndex, CopiedNodeIsNoEntryOfTheList)
{
    Folder folder;
    for (int i = 0; i < 40; ++i)
        folder.add_file("f" + std::to_string(i));
    // The copy starts with the name f3 but isn't listed. Renaming it must neither add "elsewhere"
    // to the list nor take f3 away from the original.
    FileInfoCustom copy(*folder.node->files[3]);
    copy.name = "elsewhere";
    EXPECT_EQ(nullptr, folder.node->files.named("elsewhere"));
    EXPECT_EQ(folder.node->files[3], folder.node->files.named("f3"));
}

} // namespace

} // namespace RUVED_UNITY_ID
