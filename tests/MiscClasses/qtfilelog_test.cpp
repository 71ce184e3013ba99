/*
 * Checks the text that the Log stream objects leave in the log files. A Log collects pieces
 * through << and writes them as one line when it is destroyed, which for a temporary is the end of
 * the statement; one that stays empty writes nothing. MAIN_FILE lines go to the file under the
 * home folder, after a restart banner, while SQL_REPORTS lines go through the shared logger. The
 * tests therefore set up a fake home or a logger file first and read the file only after the Log
 * objects are gone.
 */
#include "MiscClasses/Log.h"
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/logger.h"

#include "tests/support/temp_env.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <string>

namespace RUVED_UNITY_ID {

using ruvedtest::FakeHome;
using ruvedtest::read_file;
using ruvedtest::TempDir;
using ruvedtest::write_file;

namespace {

const QString kRule(100, QLatin1Char('#'));

// The middle line is as wide as the rules: 1 + 32 + 7 + 1 + 25 + 33 + 1 = 100 characters, where 25
// is the time stamp with its brackets.
QString banner_pattern()
{
    return QRegularExpression::escape(kRule) +
           R"(\n# {32}RESTART \[\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}\.\d{3}\] {33}#\n)" +
           QRegularExpression::escape(kRule) + R"(\n)";
}

// The blank at the end belongs to the pattern, as it parts the stamp from the level.
const char* kStamp = R"(\[\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}\.\d{3}\] )";

} // namespace

TEST(QtFileLog, FirstLineWritesTheBannerThenEachLineItsOwnPieces)
{
    FakeHome home;
    const std::string path = filesystem::getLogFilePath().toStdString();
    // The bytes are "été" in UTF-8 and must be read as such. The number does not fit in 32 bits,
    // so a narrowing on the way would show.
    Log::info(Log::MAIN_FILE, "") << "first " << std::string("\xc3\xa9t\xc3\xa9 ") << qint64(-9000000000LL);
    Log::warn(Log::MAIN_FILE, "") << "second";
    Log::debug(Log::MAIN_FILE, ""); // stays empty: writes nothing
    Log::fatal(Log::MAIN_FILE, "start ") << 7;

    const QString text = QString::fromStdString(read_file(path));
    // Anchored at both ends, so a second banner or a line from the empty debug call would make the
    // match fail.
    const QRegularExpression whole("^" + banner_pattern() + kStamp +
                                   R"(\[INFO \] : first été -9000000000\n)" + kStamp +
                                   R"(\[WARN\] : second\n)" + kStamp + R"(\[FATAL\] : start 7\n$)");
    EXPECT_TRUE(whole.match(text).hasMatch()) << text.toStdString();
}

TEST(QtFileLog, ExistingLogGetsTwoEmptyLinesBeforeTheBanner)
{
    FakeHome home;
    const std::string path = filesystem::getLogFilePath().toStdString();
    write_file(path, "earlier\n");
    Log::error(Log::MAIN_FILE, "") << "x";
    const QString text = QString::fromStdString(read_file(path));
    // The first line break ends the earlier text; the other two are the empty lines.
    const QRegularExpression whole("^earlier\\n\\n\\n" + banner_pattern() + kStamp + R"(\[ERROR\] : x\n$)");
    EXPECT_TRUE(whole.match(text).hasMatch()) << text.toStdString();
}

TEST(QtFileLog, LevelWords)
{
    EXPECT_EQ(Log::levelWord(Log::DEBUG), "DEBUG");
    EXPECT_EQ(Log::levelWord(Log::INFO), "INFO ");
    EXPECT_EQ(Log::levelWord(Log::WARN), "WARN");
    EXPECT_EQ(Log::levelWord(Log::ERROR), "ERROR");
    EXPECT_EQ(Log::levelWord(Log::FATAL), "FATAL");
    // A value that is none of the levels gives dashes instead of a word.
    EXPECT_EQ(Log::levelWord(static_cast<Log::Level>(9)), "-----");
}

TEST(QtFileLog, SqlReportsGoThroughTheLogger)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(path));
    Log::error(Log::SQL_REPORTS, "") << "SQL REQUEST :\n"
                                     << std::string("SELECT * FROM task WHERE id = ?") << "\nERROR :\n"
                                     << "no such table: task"
                                     << "\n";
    Log::info(Log::SQL_REPORTS, ""); // empty: nothing
    // These reports have no file of their own.
    EXPECT_EQ(Log::getOutputFile(Log::SQL_REPORTS), nullptr);
    // Takes the logger down before the file is read, and keeps later tests from writing to this
    // folder.
    logger::dispose();

    const std::string text = read_file(path);
    // One report, one line of the log: its line breaks are written as escapes.
    EXPECT_NE(
        text.find("[ERROR] : SQL REQUEST :\\nSELECT * FROM task WHERE id = ?\\nERROR :\\nno such table: "
                  "task\\n\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("[INFO]"), std::string::npos);
}

TEST(QtFileLog, CopyStartsEmpty)
{
    FakeHome home;
    const std::string path = filesystem::getLogFilePath().toStdString();
    {
        // Both objects end with this block, the copy first. The copy takes over the level but not
        // the text, so it has nothing to write, and "kept" appears under the original's line only.
        Log original(Log::WARN, Log::MAIN_FILE, "kept");
        Log copy(original);
        EXPECT_TRUE(copy.formatMessage().endsWith("[WARN] : \n"));
    }
    const std::string text = read_file(path);
    EXPECT_NE(text.find("[WARN] : kept\n"), std::string::npos);
    EXPECT_EQ(text.find("[WARN] : \n"), std::string::npos);
}

} // namespace RUVED_UNITY_ID
