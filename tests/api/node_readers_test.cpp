// The node readers' entry points for callers holding Qt JSON objects, and
// answers whose nodes are not JSON objects.
#include "MiscClasses/logger.h"
#include "api/jsonparsing.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>

namespace RUVED_UNITY_ID {

namespace {

// Feeds the JSON node readers literal texts and checks the trees they build: which nodes survive,
// what their fields hold and where their parent pointers lead. Input comes as a QJsonObject made
// by object_of, as a string that is copied, or as a moved string that is read in place. A refused
// text gives a null pointer, while a bad child is dropped and its siblings stay. The caller owns
// the returned tree, so the tests hold it in a unique_ptr.
QJsonObject object_of(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(NodeReaders, QtFolderObjectIsReadWithItsContent)
{
    // 3000000001 is above 2147483647, so an id narrowed to a signed 32-bit number would fail the
    // check below. Of the two folders only "kept" is expected back, since the other name holds a
    // slash.
    const QJsonObject folder = object_of(
        R"({"id":3000000001,"name":"docs","parent_id":0,"content":{"folders":[{"id":5,"name":"a/b"},
        {"id":6,"name":"kept"}],"files":[{"id":7,"name":"f.txt","size":12,"hash":"abc"}]}})");
    FolderInfoCustom parent;
    const std::unique_ptr<FolderInfoCustom> node(jsonparsing::get_node_folder_infos(folder, &parent));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->id, 3000000001LL);
    EXPECT_EQ(node->parent_id, ROOT);
    EXPECT_EQ(node->parent, &parent);
    ASSERT_EQ(node->folders.size(), 1u);
    EXPECT_EQ(node->folders[0]->name, "kept");
    EXPECT_EQ(node->folders[0]->parent, node.get());
    ASSERT_EQ(node->files.size(), 1u);
    EXPECT_EQ(node->files[0]->size, 12u);
    EXPECT_EQ(node->files[0]->hash, "abc");
}

TEST(NodeReaders, QtFileObjectKeepsItsLock)
{
    const QJsonObject file = object_of(
        R"({"id":9,"name":"l.txt","lock":{"owner_id":"u1","owner":"Ann","readable":true,"writeable":false}})");
    const std::unique_ptr<FileInfoCustom> node(jsonparsing::get_node_file_infos(file, nullptr));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->lock, nullptr);
    EXPECT_EQ(node->lock->owner_id, "u1");
    EXPECT_EQ(node->lock->owner, "Ann");
    EXPECT_TRUE(node->lock->readable);
    EXPECT_FALSE(node->lock->writeable);
}

TEST(NodeReaders, NonObjectRootIsRefused)
{
    EXPECT_EQ(jsonparsing::get_folder_infos("5", 12), nullptr);
    EXPECT_EQ(jsonparsing::get_folder_infos("\"folder\"", 12), nullptr);
    // An array root is refused for a file; the folder reader takes one for SHARED or COMPANY.
    EXPECT_EQ(jsonparsing::get_file_infos("[1]"), nullptr);
}

TEST(NodeReaders, NonObjectChildrenAreSkippedSiblingsKept)
{
    const std::unique_ptr<FolderInfoCustom> node(jsonparsing::get_folder_infos(
        R"({"id":1,"name":"top","content":{"folders":[3,{"id":2,"name":"sub"},null],
        "files":["x",{"id":4,"name":"f"}]}})",
        1));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->folders.size(), 1u);
    EXPECT_EQ(node->folders[0]->id, 2);
    ASSERT_EQ(node->files.size(), 1u);
    EXPECT_EQ(node->files[0]->id, 4);
}

TEST(NodeReaders, InPlaceReadMatchesTheCopyingRead)
{
    const std::string body =
        R"({"id":1,"name":"top","content":{"folders":[{"id":2,"name":"a \u00e9t\u00e9 \"q\""}],)"
        R"("files":[{"id":4,"name":"f","hash":"0123456789abcdef0123456789abcdef","size":7}]}})";
    const std::unique_ptr<FolderInfoCustom> copied(jsonparsing::get_folder_infos(body, 1));
    std::string text = body;
    const std::unique_ptr<FolderInfoCustom> in_place(jsonparsing::get_folder_infos(std::move(text), 1));
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(in_place, nullptr);
    ASSERT_EQ(in_place->folders.size(), 1u);
    EXPECT_EQ(in_place->folders[0]->name, "a \xC3\xA9t\xC3\xA9 \"q\"");
    EXPECT_EQ(in_place->folders[0]->name, copied->folders[0]->name);
    ASSERT_EQ(in_place->files.size(), 1u);
    EXPECT_EQ(in_place->files[0]->hash, copied->files[0]->hash);
    EXPECT_EQ(in_place->files[0]->size, 7u);
}

TEST(NodeReaders, NodesWithoutANameAreRefused)
{
    const std::unique_ptr<FolderInfoCustom> node(jsonparsing::get_folder_infos(
        R"({"id":1,"name":"top","content":{"folders":[{"id":2},{"id":3,"name":"kept"}],
        "files":[{"id":4,"size":3},{"id":5,"name":"f"}]}})",
        1));
    ASSERT_NE(node, nullptr);
    // Ids 2 and 4 carry no name and fall out, while a nameless root, further down, refuses the
    // whole text.
    ASSERT_EQ(node->folders.size(), 1u);
    EXPECT_EQ(node->folders[0]->id, 3);
    ASSERT_EQ(node->files.size(), 1u);
    EXPECT_EQ(node->files[0]->id, 5);
    EXPECT_EQ(jsonparsing::get_file_infos(R"({"id":4,"size":3})"), nullptr);
    EXPECT_EQ(jsonparsing::get_folder_infos(std::string(R"({"id":1})"), 1), nullptr);
}

TEST(NodeReaders, SizeBeyondSixtyFourBitsIsRefused)
{
    // The largest size is 2^64 - 1. 18446744073709551616 is one more and 1e300 far more, so both
    // sizes become 0 while their nodes stay. 18446744073709551615 is kept exactly, which a detour
    // through double would not do. 1.5e3 is written as a real number but has the whole value 1500.
    const std::unique_ptr<FolderInfoCustom> node(jsonparsing::get_folder_infos(
        R"({"id":1,"name":"top","size":1e300,"content":{"files":[{"id":4,"name":"big","size":18446744073709551616},
        {"id":5,"name":"max","size":18446744073709551615},{"id":6,"name":"real","size":1.5e3}]}})",
        1));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->size, 0u);
    ASSERT_EQ(node->files.size(), 3u);
    EXPECT_EQ(node->files[0]->size, 0u);
    EXPECT_EQ(node->files[1]->size, 18446744073709551615ULL);
    EXPECT_EQ(node->files[2]->size, 1500u);
}

// Both readers of a listing give the same outcome, whatever the first bytes.
struct LeadCase
{
    std::string name;
    std::string lead;
    bool readable;
};

class ListingLeadTest : public ::testing::TestWithParam<LeadCase>
{
};

TEST_P(ListingLeadTest, InPlaceAndCopyingReadersAgree)
{
    const std::string body =
        GetParam().lead + R"({"id":1,"name":"top","content":{"folders":[{"id":2,"name":"a"}]}})";
    const std::unique_ptr<FolderInfoCustom> copied(jsonparsing::get_folder_infos(body, 1));
    std::string text = body;
    const std::unique_ptr<FolderInfoCustom> in_place(jsonparsing::get_folder_infos(std::move(text), 1));
    EXPECT_EQ(copied != nullptr, GetParam().readable);
    EXPECT_EQ(in_place != nullptr, GetParam().readable);
    // EXPECT does not end the test, so one pointer may still be null here; in the unreadable cases
    // both are.
    if (copied && in_place) {
        ASSERT_EQ(copied->folders.size(), 1u);
        ASSERT_EQ(in_place->folders.size(), 1u);
        EXPECT_EQ(copied->folders[0]->name, in_place->folders[0]->name);
    }
}

// One whole mark, EF BB BF, is skipped when it is the very first thing. A space before it, a
// second mark or a part of one leaves bytes that are not JSON, so the text is refused.
INSTANTIATE_TEST_SUITE_P(Leads, ListingLeadTest,
                         ::testing::Values(LeadCase{"None", "", true},
                                           LeadCase{"ByteOrderMark", "\xEF\xBB\xBF", true},
                                           LeadCase{"SpaceThenMark", " \xEF\xBB\xBF", false},
                                           LeadCase{"TwoMarks", "\xEF\xBB\xBF\xEF\xBB\xBF", false},
                                           LeadCase{"HalfAMark", "\xEF\xBB", false},
                                           LeadCase{"MarkTail", "\xBB\xBF", false}),
                         [](const auto& info) { return info.param.name; });

TEST(NodeReaders, SpaceAnsweredAloneHasNoParent)
{
    const std::string body = R"([{"id":77,"name":"s","flags":4},{"id":78,"name":"c","flags":2}])";
    for (const long long space : {SHARED, COMPANY}) {
        std::string text = body;
        // The same two entries answer both requests, yet one folder comes back each time, so the
        // reader picks entries by the space asked for. The array has no node for the space itself:
        // the reader makes the root and gives it that id.
        const std::unique_ptr<FolderInfoCustom> tree(jsonparsing::get_folder_infos(std::move(text), space));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->id, space);
        EXPECT_EQ(tree->parent, nullptr);
        ASSERT_EQ(tree->folders.size(), 1u);
        EXPECT_EQ(tree->folders[0]->parent, tree.get());
    }
}

TEST(NodeReaders, NestingBeyondTheBoundIsUnreadable)
{
    const std::size_t deep = jsonparsing::max_nesting + 1;
    const std::string arrays = std::string(deep, '[') + std::string(deep, ']');
    // Each folder level nests three deep: an object, its "content", its "folders".
    const std::size_t levels = deep / 3 + 1;
    // The root opens 1 bracket and each level 3 more. With a deep of 100, levels would be 100 / 3
    // + 1 = 34 and the nesting 1 + 3 * 34 = 103; the + 1 makes up for the rounding down.
    std::string folders = R"({"id":1,"name":"n")";
    for (std::size_t i = 0; i < levels; ++i)
        folders += R"(,"content":{"folders":[{"id":1,"name":"n")";
    for (std::size_t i = 0; i < levels; ++i)
        folders += "}]}";
    folders += "}";
    for (const std::string& body : {arrays, folders}) {
        EXPECT_EQ(jsonparsing::get_folder_infos(body, 1), nullptr);
        std::string text = body;
        EXPECT_EQ(jsonparsing::get_folder_infos(std::move(text), 1), nullptr);
    }
    // Brackets inside texts do not count.
    const std::string quoted = R"({"id":1,"name":"n","owner_id":")" + std::string(deep, '[') + R"(\"{"})";
    const std::unique_ptr<FolderInfoCustom> node(jsonparsing::get_folder_infos(quoted, 1));
    ASSERT_NE(node, nullptr);
    // The text holds deep brackets, the unescaped quote and a brace, hence + 2. The escaped quote
    // must not end the text early, or the brace after it would count as nesting.
    EXPECT_EQ(node->owner_id.size(), static_cast<int>(deep + 2));
}

} // namespace

} // namespace RUVED_UNITY_ID
