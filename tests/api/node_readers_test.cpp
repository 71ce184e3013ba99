// The node readers' entry points for callers holding Qt JSON objects, and
// answers whose nodes are not JSON objects.
#include "MiscClasses/logger.h"
#include "api/jsonparsing.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>

namespace {

QJsonObject object_of(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(NodeReaders, QtFolderObjectIsReadWithItsContent)
{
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

} // namespace
