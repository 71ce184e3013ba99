/*
 * Checks the choice of icon for files, extensions and folders, and the answers of folderlock. An
 * icon is a Qt resource path, with ":ext/generic" for whatever has no icon of its own.
 */
#include "MiscClasses/ResourceLoader.h"
#include "MiscClasses/folderlock.h"

#include <QFile>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

TEST(ResourceLoader, IconOfFileNames)
{
    // Case does not matter and jpg shares the jpeg icon. A name with two dots gets the generic
    // icon, even report.final.pdf, although the extension pdf alone has its own.
    const std::pair<const char*, const char*> rows[] = {
        {"Photo.JPG", ":ext/jpeg"},         {"report.final.pdf", ":ext/generic"},
        {"archive.tar.gz", ":ext/generic"}, {"README", ":ext/generic"},
        {"notes.txt", ":ext/txt"},          {"Budget.XLSX", ":ext/xlsx"},
        {"clip.mp4", ":ext/mp4"},           {"weird.unknownext", ":ext/generic"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ResourceLoader::getFileIcon(QString::fromUtf8(row.first)), QString::fromUtf8(row.second))
            << row.first;
}

TEST(ResourceLoader, IconOfExtensionsAndFolders)
{
    EXPECT_EQ(ResourceLoader::getExtensionIcon("PDF"), ":ext/pdf");
    EXPECT_EQ(ResourceLoader::getExtensionIcon("jpg"), ":ext/jpeg");
    // The word "folder" is accepted in place of an extension and gives the same icon as
    // getFolderIcon.
    EXPECT_EQ(ResourceLoader::getExtensionIcon("folder"), ":ext/folder");
    EXPECT_EQ(ResourceLoader::getExtensionIcon(""), ":ext/generic");
    EXPECT_EQ(ResourceLoader::getFolderIcon("anything"), ":ext/folder");
    // Every answer names an image the resources really carry.
    for (const char* ext : {"pdf", "jpeg", "generic", "folder", "prproj", "zip"})
        EXPECT_TRUE(QFile::exists(ResourceLoader::getExtensionIcon(ext))) << ext;
}

TEST(FolderLock, AnswersSuccessWithoutTouchingTheDisk)
{
    folderlock lock("/nonexistent/folder");
    EXPECT_TRUE(lock.lock());
    // A successful lock leaves no state behind, so is_locked cannot tell whether lock was called.
    EXPECT_FALSE(lock.is_locked());
    EXPECT_TRUE(lock.unlock());
}

} // namespace RUVED_UNITY_ID
