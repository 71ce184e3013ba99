// The program as a user starts it, against a local platform whose ids do not
// fit in 32 bits: a file edited on the disk becomes that file's new version
// under its own name, whether edited once, twice in a row, or while the
// client was stopped; no conflict copy appears on either side.
#include "tests/wholeprogram/desktop_session.h"

#include "tests/support/temp_env.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace wholeprogram;
using std::chrono::seconds;
namespace fs = std::filesystem;

constexpr std::uint64_t first_large_id = 0x100000000ull; // 2^32

std::string md5_hex(const std::string& content)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

struct platform_file
{
    std::string name;
    std::uint64_t id = 0;
    std::string hash;
};

void collect_files(const QJsonValue& value, std::vector<platform_file>& files)
{
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            collect_files(item, files);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    if (object.contains(QStringLiteral("hash")))
        files.push_back({object.value(QStringLiteral("name")).toString().toStdString(),
                         static_cast<std::uint64_t>(object.value(QStringLiteral("id")).toDouble()),
                         object.value(QStringLiteral("hash")).toString().toStdString()});
    for (const QJsonValue& member : object)
        collect_files(member, files);
}

// Every file of the account's tree on the platform.
std::vector<platform_file> platform_files(const desktop_session& session)
{
    std::vector<platform_file> files;
    collect_files(QJsonDocument::fromJson(QByteArray::fromStdString(session.platform_tree())).object(),
                  files);
    return files;
}

std::vector<std::string> names_with_conflict(const desktop_session& session)
{
    std::vector<std::string> found;
    for (const platform_file& file : platform_files(session))
        if (file.name.find("Conflict") != std::string::npos || file.name.find("Conflit") != std::string::npos)
            found.push_back("platform: " + file.name);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(session.folder()))
        if (entry.path().filename().string().find("Conflict") != std::string::npos ||
            entry.path().filename().string().find("Conflit") != std::string::npos)
            found.push_back("disk: " + entry.path().string());
    return found;
}

// A file on both sides, its content as it stands.
struct synced_file
{
    std::string name;
    std::uint64_t id = 0;
    std::string first_content;
};

// Many blocks' worth, so that a new version could go by blocks.
std::string large_content(const std::string& seed)
{
    std::string content;
    while (content.size() < 3 * 1024 * 1024)
        content += seed + " " + std::to_string(content.size()) + "\n";
    return content;
}

class LargeIdEdit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(session.start(why, {"--first-id", std::to_string(first_large_id)})) << why;
        ASSERT_GE(std::stoull(session.root_id()), first_large_id);
        // Downloaded at the first synchronisation.
        files.push_back({"welcome.txt", std::stoull(session.root_id()) + 1, "Bienvenue\n"});
        // Made on this computer: the platform gives it a large id too.
        const synced_file made{"made here.bin", 0, large_content("made here")};
        ruvedtest::write_file(path_of(made), made.first_content);
        std::uint64_t id = 0;
        ASSERT_TRUE(eventually(
            [&] {
                for (const platform_file& file : platform_files(session))
                    if (file.name == made.name && file.hash == md5_hex(made.first_content))
                        id = file.id;
                return id != 0;
            },
            seconds(60)))
            << session.platform_tree() << session.client_log();
        ASSERT_GE(id, first_large_id);
        files.push_back({made.name, id, made.first_content});
    }

    std::string path_of(const synced_file& file) const { return session.folder() + "/demo/" + file.name; }

    // The platform's one file of that name holds `content` as a new version
    // of the id it had, sent whole, and the disk holds it under that name.
    void expect_new_version(const synced_file& file, const std::string& content)
    {
        const std::string hash = md5_hex(content);
        EXPECT_TRUE(eventually(
            [&] {
                for (const platform_file& remote : platform_files(session))
                    if (remote.name == file.name && remote.hash == hash)
                        return true;
                return false;
            },
            seconds(60)))
            << file.name << "\n"
            << session.platform_tree() << session.client_log();
        std::vector<platform_file> named;
        for (const platform_file& remote : platform_files(session))
            if (remote.name == file.name)
                named.push_back(remote);
        ASSERT_EQ(named.size(), 1u) << session.platform_tree();
        EXPECT_EQ(named.front().id, file.id);
        const std::string versions =
            session.platform_get("/api/file/" + std::to_string(file.id) + "/versions");
        EXPECT_NE(versions.find("\"hash\":\"" + hash + "\""), std::string::npos) << versions;
        EXPECT_NE(versions.find("\"hash\":\"" + md5_hex(file.first_content) + "\""), std::string::npos)
            << "the earlier version stays: " << versions;
        EXPECT_EQ(ruvedtest::read_file(path_of(file)), content);
        // The log is written a little after.
        const std::string whole =
            std::to_string(file.id) + " hors de l'en-tete des blocs : envoi du fichier entier";
        EXPECT_TRUE(
            eventually([&] { return session.client_log().find(whole) != std::string::npos; }, seconds(20)))
            << session.client_log();
        EXPECT_EQ(names_with_conflict(session), std::vector<std::string>());
    }

    desktop_session session;
    std::vector<synced_file> files;
};

TEST_F(LargeIdEdit, AnEditBecomesTheFilesNewVersion)
{
    for (const synced_file& file : files) {
        const std::string content = large_content("edited: " + file.name);
        ruvedtest::write_file(path_of(file), content);
        expect_new_version(file, content);
    }
}

TEST_F(LargeIdEdit, TwoQuickEditsEndAsTheFilesNewestVersion)
{
    for (const synced_file& file : files)
        ruvedtest::write_file(path_of(file), "first edit of " + file.name + "\n");
    for (const synced_file& file : files)
        ruvedtest::write_file(path_of(file), large_content("second edit: " + file.name));
    for (const synced_file& file : files)
        expect_new_version(file, large_content("second edit: " + file.name));
}

TEST_F(LargeIdEdit, ASaveByRenamingOverTheFileBecomesItsNewVersion)
{
    // As editors save: a new file beside it, renamed over it.
    for (const synced_file& file : files) {
        const std::string content = large_content("saved by an editor: " + file.name);
        const std::string beside = session.folder() + "/demo/.goutputstream-" + std::to_string(file.id);
        ruvedtest::write_file(beside, content);
        fs::rename(beside, path_of(file));
        expect_new_version(file, content);
    }
}

TEST_F(LargeIdEdit, AnEditWhileStoppedGoesUpAfterTheRestart)
{
    session.stop();
    for (const synced_file& file : files)
        ruvedtest::write_file(path_of(file), large_content("edited while stopped: " + file.name));
    std::string why;
    ASSERT_TRUE(session.restart(why)) << why;
    for (const synced_file& file : files)
        expect_new_version(file, large_content("edited while stopped: " + file.name));
}

} // namespace

} // namespace RUVED_UNITY_ID
