// What a person reads in the program log: every text of the language files
// arrives whole and as UTF-8, bytes of another encoding are turned into
// UTF-8, and the file rotates past 52,428,800 bytes keeping four archives.
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/logtext.h"
#include "MiscClasses/utf8text.h"
#include "resources/resources_init.h"

#include "tests/support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <boost/thread/thread.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace RUVED_UNITY_ID {

using ruvedtest::read_file;
using ruvedtest::TempDir;
using ruvedtest::write_file;
namespace fs = std::filesystem;

namespace {

// Each language file's texts by key, read as the files hold them.
std::map<std::string, std::map<std::string, std::string>> language_files()
{
    init_ruved_resources();
    std::map<std::string, std::map<std::string, std::string>> files;
    const QDir folder(QStringLiteral(":/Langs"));
    for (const QString& name : folder.entryList({QStringLiteral("baselang*.json")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray bytes = file.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        auto& texts = files[name.toStdString()];
        for (auto it = object.begin(); it != object.end(); ++it)
            texts[it.key().toStdString()] = it.value().toString().toStdString();
    }
    return files;
}

// The last bytes of a file (the archives are 50 MiB, sparse).
std::string tail_of(const std::string& path, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff from =
        size > static_cast<std::streamoff>(count) ? size - static_cast<std::streamoff>(count) : 0;
    in.seekg(from);
    std::string text(static_cast<std::size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// "baselang-fr.json" -> "fr"; "" for the base file.
std::string code_of(const std::string& file_name)
{
    const std::size_t dash = file_name.find('-');
    return dash == std::string::npos ? "" : file_name.substr(dash + 1, file_name.find('.') - dash - 1);
}

} // namespace

TEST(LoggerTexts, EveryLanguageTextReachesTheLogWholeAndAsUtf8)
{
    const auto files = language_files();
    ASSERT_GE(files.size(), 7u);
    ASSERT_EQ(files.count("baselang.json"), 1u);

    TempDir dir;
    const std::string path = dir.child("log.txt");
    logger* log = logger::get_instance();
    ASSERT_TRUE(log->set_logging_to_file(path));
    log->set_loggingLevel(LoggingLevel::DEBUG);
    internationalizationmanager* texts = internationalizationmanager::get_instance();
    std::map<std::string, std::string> expected; // the line's tail -> its origin
    for (const auto& [file, pairs] : files) {
        const std::string code = code_of(file);
        for (const auto& [key, text] : pairs) {
            // The language files through the translation manager, the base
            // file as it stands.
            const std::string shown = code.empty() ? text : texts->get_translation_for_language(key, code);
            EXPECT_EQ(shown, text) << file << " " << key;
            const std::string tail = "[LNG] " + file + " " + key + " " + shown;
            logger::log(tail);
            // A text of several lines stays on the call's one line.
            expected[logtext::escaped(tail)] = file + " " + key;
        }
    }
    logger::dispose();

    const std::string written = read_file(path);
    EXPECT_TRUE(utf8text::is_valid(written));
    for (const auto& [tail, origin] : expected)
        EXPECT_NE(written.find("[INFO]  : " + tail + "\n"), std::string::npos) << origin;
    // The accented letters of the French texts are there as themselves.
    EXPECT_NE(written.find("Pour \xc3\xa9viter une perte de donn\xc3\xa9"
                           "es"),
              std::string::npos);
    EXPECT_EQ(written.find("\xef\xbf\xbd"), std::string::npos) << "no replacement character";
}

TEST(LoggerTexts, BytesOfAnotherEncodingAreWrittenAsUtf8)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    logger* log = logger::get_instance();
    ASSERT_TRUE(log->set_logging_to_file(path));
    log->set_loggingLevel(LoggingLevel::DEBUG);
    // A file name from an old disk, a system message in a Latin-1 locale.
    logger::log(std::string("[FS] fichier \"/home/moi/caf\xe9.txt\""));
    logger::error_log(std::string("[FS] erreur : P\xe9riph\xe9rique occup\xe9"));
    log->header("banni\xe8re");
    logger::dispose();

    const std::string written = read_file(path);
    EXPECT_TRUE(utf8text::is_valid(written)) << written;
    EXPECT_NE(written.find("[FS] fichier \"/home/moi/caf\xc3\xa9.txt\"\n"), std::string::npos) << written;
    EXPECT_NE(written.find("[FS] erreur : P\xc3\xa9riph\xc3\xa9rique occup\xc3\xa9\n"), std::string::npos)
        << written;
    EXPECT_NE(written.find("\nbanni\xc3\xa8re\n"), std::string::npos) << written;
}

TEST(LoggerTexts, ProgramLogRotatesPastFiftyMebibytesKeepingFourArchives)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    constexpr std::uintmax_t limit = 52428800;
    write_file(path, "");
    logger* log = logger::get_instance();
    ASSERT_TRUE(log->set_logging_to_file(path));
    log->set_loggingLevel(LoggingLevel::DEBUG);
    const auto archive = [&](int n) { return dir.child("log_archive_" + std::to_string(n) + ".txt"); };
    const auto wait_for = [](const std::function<bool()>& condition) {
        for (int i = 0; i < 500 && !condition(); ++i)
            boost::this_thread::sleep_for(boost::chrono::milliseconds(20));
        return condition();
    };

    // Six times: the file grown to the limit (sparse), one line that takes it
    // past it, and the rotation after that batch.
    for (int round = 1; round <= 6; ++round) {
        const std::string line = "[TST] tour " + std::to_string(round);
        fs::resize_file(path, limit - 1);
        ASSERT_TRUE(log->set_logging_to_file(path)); // writes go on at the new end
        logger::log(line);                           // the line alone takes the file past the limit
        ASSERT_TRUE(wait_for([&] { return fs::exists(path) && fs::file_size(path) == 0; })) << round;
        EXPECT_EQ(fs::file_size(archive(1)),
                  limit - 1 + (logger::current_date().size() + 13 + line.size() + 1))
            << round;
        EXPECT_NE(tail_of(archive(1), 200).find(line + "\n"), std::string::npos) << round;
    }
    // A file of exactly the limit stays: an empty INFO line is its head and
    // the line end.
    const std::size_t empty_line = logger::current_date().size() + 13 + 1;
    fs::resize_file(path, limit - empty_line);
    ASSERT_TRUE(log->set_logging_to_file(path));
    logger::log(std::string());
    ASSERT_TRUE(wait_for([&] { return fs::file_size(path) != limit - empty_line; }));
    logger::dispose();
    EXPECT_EQ(fs::file_size(path), limit);

    // Rounds 6, 5, 4 and 3 kept, newest first; nothing older.
    for (int n = 1; n <= 4; ++n)
        EXPECT_NE(tail_of(archive(n), 200).find("[TST] tour " + std::to_string(7 - n) + "\n"),
                  std::string::npos)
            << n;
    EXPECT_FALSE(fs::exists(archive(5)));
}

} // namespace RUVED_UNITY_ID
