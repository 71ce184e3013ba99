/*
 * Checks share_file_guids on two small folder trees, where paired files with equal guid text
 * should end up on one character buffer. The tests build a local and a remote tree, give each guid
 * storage of its own, make the call, then compare buffer addresses, values and the returned number
 * of shared pairs.
 */
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/shared_texts.h"
#include "tests/support/folder_tree_builders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

using ruvedtest::add_folder;

FileInfoCustom* add_file(FolderInfoCustom* parent, const std::string& name, long long id, const QString& guid)
{
    FileInfoCustom* file = ruvedtest::add_file(parent, name, id);
    file->guid = guid;
    return file;
}

// The text of a fresh QString: equal to the twin's, never its storage.
QString fresh(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(SharedTexts, EqualGuidsOfTwinFilesShareOneCopyAndKeepTheirValue)
{
    auto local = std::make_unique<FolderInfoCustom>();
    auto remote = std::make_unique<FolderInfoCustom>();
    local->id = remote->id = 1;
    FolderInfoCustom* local_sub = add_folder(local.get(), "d", 2);
    FolderInfoCustom* remote_sub = add_folder(remote.get(), "d", 2);
    FileInfoCustom* top = add_file(local.get(), "a", 10, fresh("guid-10"));
    const FileInfoCustom* remote_top = add_file(remote.get(), "a", 10, fresh("guid-10"));
    FileInfoCustom* deep = add_file(local_sub, "b", 11, fresh("guid-11"));
    const FileInfoCustom* remote_deep = add_file(remote_sub, "b", 11, fresh("guid-11"));
    // Checks the starting point: had the two guids shared a buffer already, the pointer
    // comparisons after the call would pass even if it did nothing.
    ASSERT_NE(remote_top->guid.constData(), top->guid.constData());

    EXPECT_EQ(2u, share_file_guids(local.get(), remote.get()));
    EXPECT_EQ(remote_top->guid.constData(), top->guid.constData());
    EXPECT_EQ(remote_deep->guid.constData(), deep->guid.constData());
    EXPECT_EQ("guid-11", deep->guid);
    // A change on one side leaves the other as it was.
    deep->guid.append("-new");
    // QString copies on write, so the append moved the local guid to a new buffer and the remote
    // one still reads the old text.
    EXPECT_EQ("guid-11", remote_deep->guid);
}

TEST(SharedTexts, FilesWithoutATwinOfTheSameGuidKeepTheirOwnText)
{
    auto local = std::make_unique<FolderInfoCustom>();
    auto remote = std::make_unique<FolderInfoCustom>();
    // Name and id match here but the texts differ, so there is nothing to share.
    FileInfoCustom* other_guid = add_file(local.get(), "a", 10, fresh("guid-10"));
    add_file(remote.get(), "a", 10, fresh("guid-other"));
    // Id 0 on both sides with the same guid text does not make a pair.
    FileInfoCustom* unknown = add_file(local.get(), "new", 0, fresh("guid-0"));
    add_file(remote.get(), "x", 0, fresh("guid-0"));
    // The twin lives in another folder: folders are paired by id first.
    FileInfoCustom* elsewhere = add_file(add_folder(local.get(), "d", 2), "b", 11, fresh("guid-11"));
    add_file(add_folder(remote.get(), "e", 3), "b", 11, fresh("guid-11"));
    FileInfoCustom* no_twin = add_file(local.get(), "c", 12, fresh("guid-12"));

    EXPECT_EQ(0u, share_file_guids(local.get(), remote.get()));
    EXPECT_EQ("guid-10", other_guid->guid);
    EXPECT_EQ("guid-0", unknown->guid);
    EXPECT_EQ("guid-11", elsewhere->guid);
    EXPECT_EQ("guid-12", no_twin->guid);
    // A null remote tree is accepted and counts as having no twins.
    EXPECT_EQ(0u, share_file_guids(local.get(), nullptr));
}

} // namespace

} // namespace RUVED_UNITY_ID
