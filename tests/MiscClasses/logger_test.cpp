/*
 * Checks logging at two levels: the logger singleton, which formats and filters lines and forwards
 * some as records on msgdispatch, and asynclogwriter, which queues lines and writes, rotates and
 * exports the file. Lines may be queued before start_logging, and dispose writes what is pending
 * before it returns, so the cases read the file after it. The logger and the bus are shared by the
 * whole process, so cases dispose the one and empty the other to keep their lines and records
 * apart.
 */
#include "MiscClasses/asynclogwriter.h"
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/msgdispatch.h"

#include "tests/support/temp_env.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

using ruvedtest::read_file;
using ruvedtest::TempDir;
using ruvedtest::write_file;
namespace fs = std::filesystem;

namespace {

// getline drops each line end, so text that ends with one gives no extra empty entry. Empty lines
// inside the text are kept, which the header check needs.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Frees what a test takes off the bus, as the bus's consumer does.
std::vector<std::unique_ptr<genericcontainer<std::string>>> take_gui_msgs()
{
    // Each raw record goes under a unique_ptr, so a caller that ignores the result frees the
    // records at once. Some cases call this just to empty the bus.
    std::vector<std::unique_ptr<genericcontainer<std::string>>> owned;
    for (auto* record : msgdispatch::get_instance()->get_group(containerkeys::GUI_MSGS, true))
        owned.emplace_back(record);
    return owned;
}

struct FormatRow
{
    LoggingLevel level;
    guilogging::guilogging gui;
    const char* expected;
};

} // namespace

TEST(Logger, LineFormatPerLevel)
{
    // Level names are padded so that the colons line up: [ALL] is followed by three spaces more
    // than its bracket needs to reach the colon column of [DEBUG]. A value outside the enum gives
    // empty brackets without padding. Of the GUI kinds listed, only STATUS adds the [GUI] mark.
    const FormatRow rows[] = {
        {LoggingLevel::ALL, guilogging::NO_GUI, "[05/03/2024 14:07:09] [ALL]   : [API] x"},
        {LoggingLevel::DEBUG, guilogging::NO_GUI, "[05/03/2024 14:07:09] [DEBUG] : [API] x"},
        {LoggingLevel::INFO, guilogging::NO_GUI, "[05/03/2024 14:07:09] [INFO]  : [API] x"},
        {LoggingLevel::WARN, guilogging::NO_GUI, "[05/03/2024 14:07:09] [WARN]  : [API] x"},
        {LoggingLevel::ERROR, guilogging::NO_GUI, "[05/03/2024 14:07:09] [ERROR] : [API] x"},
        {LoggingLevel::FATAL, guilogging::NO_GUI, "[05/03/2024 14:07:09] [FATAL] : [API] x"},
        {LoggingLevel::NONE, guilogging::NO_GUI, "[05/03/2024 14:07:09] [NONE]  : [API] x"},
        {static_cast<LoggingLevel>(9), guilogging::NO_GUI, "[05/03/2024 14:07:09] [] : [API] x"},
        {LoggingLevel::INFO, guilogging::STATUS, "[05/03/2024 14:07:09] [INFO]  : [GUI] [API] x"},
        {LoggingLevel::ERROR, guilogging::ERROR, "[05/03/2024 14:07:09] [ERROR] : [API] x"},
        {LoggingLevel::ALL, guilogging::TRANSFER, "[05/03/2024 14:07:09] [ALL]   : [API] x"},
        {LoggingLevel::ALL, guilogging::LOCK, "[05/03/2024 14:07:09] [ALL]   : [API] x"},
    };
    for (const FormatRow& row : rows)
        EXPECT_EQ(logger::format_line("05/03/2024 14:07:09", "[API] x", row.level, row.gui), row.expected);
}

TEST(Logger, WritesFilteredLinesToFileAndForwardsGuiRecords)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    // Lines earlier cases of the process left pending would go to this file.
    logger::dispose();
    // Records left by earlier cases would upset the count of two made further down.
    take_gui_msgs();
    logger* log = logger::get_instance();
    ASSERT_TRUE(log->set_logging_to_file(path));
    EXPECT_FALSE(log->is_console_logging());
    log->set_loggingLevel(LoggingLevel::INFO);

    // With INFO as the minimum, this line reaches neither the file nor the bus. The next one is
    // also below the minimum, but its GUI kind still sends it to the bus; the status line after it
    // goes to both.
    log->log("[DBG] hidden", LoggingLevel::DEBUG, guilogging::NO_GUI);
    log->log("[DBG] hidden but shown", LoggingLevel::DEBUG, guilogging::ERROR);
    log->log("[API] status", LoggingLevel::INFO, guilogging::STATUS);
    logger::warning_log("[CFG] attention");
    logger::error_log(std::string("[SQL] erreur"));
    logger::fatal_log("[APP] fatal");
    logger::dbg_log(QStringLiteral("[DBG] hidden too"));
    logger::log(QStringLiteral("[INFO] \u00e9t\u00e9"));
    log->header("Brindlecove Ruved 2.1.25");

    // The records are taken before the logger is disposed, so this relies on log putting a record
    // on the bus before it returns, without waiting for the file to be written.
    const auto records = take_gui_msgs();
    logger::dispose();
    EXPECT_EQ(logger::me.load(), nullptr);

    const std::vector<std::string> lines = lines_of(read_file(path));
    // Five messages pass the filter and the header adds five lines: an empty one, a rule of 100
    // signs, the text, the rule again and another empty one.
    ASSERT_EQ(lines.size(), 10u);
    const std::regex date(R"(^\[\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}\] )");
    const char* rest[] = {"[INFO]  : [GUI] [API] status", "[WARN]  : [CFG] attention",
                          "[ERROR] : [SQL] erreur", "[FATAL] : [APP] fatal",
                          "[INFO]  : [INFO] \xc3\xa9t\xc3\xa9"};
    for (int i = 0; i < 5; ++i) {
        std::smatch match;
        // The date comes from the clock, so only its form is checked; what follows the match is
        // compared exactly.
        ASSERT_TRUE(std::regex_search(lines[i], match, date)) << lines[i];
        EXPECT_EQ(match.suffix().str(), rest[i]);
    }
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], std::string(100, '#'));
    EXPECT_EQ(lines[7], "Brindlecove Ruved 2.1.25");
    EXPECT_EQ(lines[8], std::string(100, '#'));
    EXPECT_EQ(lines[9], "");

    // The line below the minimum level is still forwarded, unmarked.
    ASSERT_EQ(records.size(), 2u);
    // The bus carries the message as it was passed in. The date and the kind are separate entries,
    // and the [GUI] mark of the file line is not part of the text.
    EXPECT_EQ(records[0]->get<std::string>(containerkeys::MESSAGE), "[DBG] hidden but shown");
    EXPECT_EQ(records[0]->get<guilogging::guilogging>(containerkeys::TYPE), guilogging::ERROR);
    EXPECT_TRUE(std::regex_match(records[0]->get<std::string>(containerkeys::DATE),
                                 std::regex(R"(\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2})")));
    EXPECT_EQ(records[1]->get<std::string>(containerkeys::MESSAGE), "[API] status");
    EXPECT_EQ(records[1]->get<guilogging::guilogging>(containerkeys::TYPE), guilogging::STATUS);
}

namespace {

// Keeps the arguments of a call so that the expected line can be built from them after the file is
// read.
struct CallRow
{
    std::string text;
    LoggingLevel level;
    guilogging::guilogging gui;
};

// The line's date, checked against the form of a log date; "" when absent.
std::string date_of(const std::string& line)
{
    // Static so that the pattern is compiled once; the function runs for each of the 960 lines of
    // the case below.
    static const std::regex date(R"(^\[(\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2})\] )");
    std::smatch match;
    return std::regex_search(line, match, date) ? match[1].str() : std::string();
}

} // namespace

TEST(Logger, FileHoldsEachCallsLineByteForByteInCallOrder)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    logger* log = logger::get_instance();
    ASSERT_TRUE(log->set_logging_to_file(path));
    log->set_loggingLevel(LoggingLevel::ALL);
    std::vector<CallRow> calls;
    const LoggingLevel levels[] = {LoggingLevel::ALL,  LoggingLevel::DEBUG,         LoggingLevel::INFO,
                                   LoggingLevel::WARN, LoggingLevel::ERROR,         LoggingLevel::FATAL,
                                   LoggingLevel::NONE, static_cast<LoggingLevel>(9)};
    const guilogging::guilogging kinds[] = {guilogging::NO_GUI, guilogging::STATUS, guilogging::TRANSFER};
    // No text may hold a line end, because the file is cut at line ends to find where each call's
    // output stops. The long text tests lines far bigger than usual, the others empty, accented
    // and tabbed ones.
    const std::string texts[] = {"", "[Evt] nouveau evenement id=42", "caf\xc3\xa9 \xef\xbf\xbd",
                                 std::string(20000, 'x'), "tab\tand \"quotes\""};
    // 40 rounds of 8 levels and 3 kinds make 960 calls. The long text comes up in 8 rounds, so 192
    // lines of about 20000 bytes make roughly 3.8 MB. The total must stay under MAX_LOG_FILE_SIZE,
    // since a rotation would move lines to an archive that is not read here.
    for (int round = 0; round < 40; ++round)
        for (const LoggingLevel level : levels)
            for (const guilogging::guilogging gui : kinds)
                calls.push_back(
                    {texts[static_cast<std::size_t>(round) % 5] + std::to_string(round), level, gui});
    for (const CallRow& call : calls)
        log->log(call.text, call.level, call.gui);
    // Frees the records that the calls with a GUI kind put on the bus, so that they do not count
    // in a later case.
    take_gui_msgs();
    logger::dispose();

    // Lines of every call, whole, in order; only the dates are the clock's.
    const std::string written = read_file(path);
    std::size_t at = 0;
    std::string previous_date;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::size_t end = written.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "line " << i << " missing";
        const std::string line = written.substr(at, end - at);
        // The date is read from the written line and handed to format_line, so the comparison
        // covers every byte without depending on the clock. It is checked for its form on its own
        // first.
        const std::string date = date_of(line);
        ASSERT_FALSE(date.empty()) << line.substr(0, 80);
        ASSERT_EQ(logger::format_line(date, calls[i].text, calls[i].level, calls[i].gui), line)
            << "line " << i;
        at = end + 1;
    }
    // Nothing may follow the last expected line; an extra or doubled line would leave at short of
    // the file's size.
    EXPECT_EQ(at, written.size());
}

TEST(Logger, LinesOfConcurrentCallersStayWholeAndInEachCallersOrder)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    logger* log = logger::get_instance();
    ASSERT_TRUE(log->set_logging_to_file(path));
    log->set_loggingLevel(LoggingLevel::DEBUG);
    constexpr int kThreads = 4;
    constexpr int kLines = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, log] {
            for (int i = 0; i < kLines; ++i)
                log->log("[T" + std::to_string(t) + "] " + std::to_string(i), LoggingLevel::INFO,
                         guilogging::NO_GUI);
        });
    for (std::thread& thread : threads)
        thread.join();
    logger::dispose();

    const std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    // next[t] is the number expected from thread t. Lines of different threads may mix in any way,
    // but each thread's own numbers must run from 0 without a gap, a repeat or a swap.
    int next[kThreads] = {};
    // The whole line must match, so two lines run into each other fail here. The thread is read as
    // a single digit, which limits kThreads to 10.
    const std::regex shape(R"(^\[\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}\] \[INFO\]  : \[T(\d)\] (\d+)$)");
    for (const std::string& line : lines) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int t = std::stoi(match[1].str());
        ASSERT_LT(t, kThreads);
        ASSERT_EQ(next[t], std::stoi(match[2].str())) << line;
        ++next[t];
    }
}

TEST(Logger, GuiForwardingCanBeDisabled)
{
    logger* log = logger::get_instance();
    // Turning forwarding off holds even for an ERROR kind. Once it is on again, a TRANSFER record
    // arrives alone, which also shows that the suppressed one was not kept for later.
    log->enable_gui(false);
    log->log("[API] x", LoggingLevel::ERROR, guilogging::ERROR);
    EXPECT_TRUE(take_gui_msgs().empty());
    log->enable_gui(true);
    log->log("[API] y", LoggingLevel::ALL, guilogging::TRANSFER);
    EXPECT_EQ(take_gui_msgs().size(), 1u);
    logger::dispose();
}

TEST(Logger, UnopenablePathKeepsTheCurrentFileAndSaysSo)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    logger* log = logger::get_instance();
    ASSERT_TRUE(log->set_logging_to_file(path));
    logger::log("[LOG] avant");
    // The parent folders do not exist and are not created, so opening fails. The current file
    // stays in use and receives the error line, which is why all three messages are looked for in
    // the same file.
    EXPECT_FALSE(log->set_logging_to_file(dir.child("missing/folder/log.txt")));
    logger::log("[LOG] apres");
    logger::dispose();

    const std::string text = read_file(path);
    EXPECT_NE(text.find("[LOG] avant"), std::string::npos);
    EXPECT_NE(text.find("[ERROR] : [LOG] erreur : impossible d'ouvrir le fichier de log '" +
                        dir.child("missing/folder/log.txt") + "'"),
              std::string::npos);
    EXPECT_NE(text.find("[LOG] apres"), std::string::npos);
}

TEST(Logger, ExportLogCopiesTheFileAndReportsErrors)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    const std::string out = dir.child("out");
    fs::create_directory(out);
    // The console line may be written before the switch to the file, or be
    // still pending and go to the file: look for it in both.
    testing::internal::CaptureStdout();
    logger* log = logger::get_instance();

    // An empty result means that no copy was made. The reason is only given in the log, so both
    // messages are looked for in the text further down.
    EXPECT_EQ(log->export_log(out, false), ""); // console logging
    ASSERT_TRUE(log->set_logging_to_file(path));
    logger::log("[LOG] ligne");
    EXPECT_EQ(log->export_log("", false), "");
    // Disposing first makes sure that both messages have been written before the captured output
    // and the file are read.
    logger::dispose();

    const std::string text = testing::internal::GetCapturedStdout() + read_file(path);
    EXPECT_NE(text.find("[INFO]  : [LOG] erreur export : consoleLogging=true"), std::string::npos);
    EXPECT_NE(text.find("[INFO]  : [LOG] erreur export : repertoire d'export invalide"), std::string::npos);

    // This writer is never started: exporting copies the log file on disk and does not need the
    // writing thread.
    asynclogwriter writer;
    EXPECT_EQ(writer.export_log(out, false), ""); // mode none
    ASSERT_TRUE(writer.set_logging_to_file(path));
    EXPECT_EQ(writer.export_log(out, false), out + "/log.txt");
    EXPECT_EQ(read_file(out + "/log.txt"), read_file(path));
    // With the flag set, the copy's name carries a date and time, as in
    // log-05_03_2024-14_07_09.txt; without it the copy keeps the name of the log file.
    const std::string dated = writer.export_log(out, true);
    EXPECT_TRUE(std::regex_match(dated, std::regex(out + R"(/log-\d{2}_\d{2}_\d{4}-\d{2}_\d{2}_\d{2}\.txt)")))
        << dated;
    EXPECT_TRUE(fs::exists(dated));
    logger::dispose();
}

TEST(AsyncLogWriter, NoLogModeDropsLines)
{
    TempDir dir;
    asynclogwriter writer;
    // A new writer has no destination, so this line is discarded at once rather than kept for the
    // file chosen next. The second line has a destination and waits for start_logging.
    writer.log("dropped");
    ASSERT_TRUE(writer.set_logging_to_file(dir.child("log.txt")));
    writer.log("kept");
    writer.start_logging();
    writer.dispose();
    EXPECT_EQ(read_file(dir.child("log.txt")), "kept\n");
    EXPECT_EQ(writer.get_mode(), asynclogwriter::NO_LOG);
}

// A burst of lines (an event catch-up) is written in large batches; the room
// they took is not kept once the burst is on the disk.
TEST(AsyncLogWriter, ABurstsRoomIsGivenBackOnceWritten)
{
    TempDir dir;
    asynclogwriter writer;
    ASSERT_TRUE(writer.set_logging_to_file(dir.child("log.txt")));
    const std::string line(199, 'x');
    constexpr std::size_t lines = 15000; // 3 MB
    for (std::size_t i = 0; i < lines; ++i)
        writer.log(line);
    // Each line is 199 characters and a line end, so 15000 of them take 3000000 bytes. Nothing has
    // been started yet, so all of it must still be held.
    EXPECT_GE(writer.held_bytes(), lines * 200) << "the burst waits in one buffer";
    writer.start_logging();
    // One deadline serves both waits. The checks after the loops turn a timeout into a failure
    // instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fs::file_size(dir.child("log.txt")) < lines * 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(fs::file_size(dir.child("log.txt")), lines * 200);
    // Gives the writer a small batch after the burst. The room held must then come down to 512
    // KiB, or 524288 bytes, from the 3000000 the burst needed.
    writer.log("a quiet line");
    while (writer.held_bytes() > 512 * 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LE(writer.held_bytes(), 512u * 1024);
    writer.dispose();
}

// A queued line is not tied to the file that was current when it was logged: the destination is
// decided at writing time. So the old file is created but stays empty.
TEST(AsyncLogWriter, PendingLinesGoToTheNewFile)
{
    TempDir dir;
    asynclogwriter writer;
    ASSERT_TRUE(writer.set_logging_to_file(dir.child("old.txt")));
    writer.log("first");
    writer.log("second");
    ASSERT_TRUE(writer.set_logging_to_file(dir.child("new.txt")));
    writer.log("third");
    writer.start_logging();
    writer.dispose();
    EXPECT_EQ(read_file(dir.child("old.txt")), "");
    EXPECT_EQ(read_file(dir.child("new.txt")), "first\nsecond\nthird\n");
}

TEST(AsyncLogWriter, ConsoleLinesPendingAtSwitchGoToTheFile)
{
    TempDir dir;
    asynclogwriter writer;
    // Unlike the mode with no destination, console mode queues its lines, so this one survives the
    // switch and follows the new destination.
    writer.set_logging_to_console();
    writer.log("queued in console mode");
    ASSERT_TRUE(writer.set_logging_to_file(dir.child("log.txt")));
    writer.start_logging();
    writer.dispose();
    EXPECT_EQ(read_file(dir.child("log.txt")), "queued in console mode\n");
}

TEST(AsyncLogWriter, AppendsToAnExistingFileWithPrivatePermissions)
{
    TempDir dir;
    write_file(dir.child("log.txt"), "old\n");
    asynclogwriter writer;
    ASSERT_TRUE(writer.set_logging_to_file(dir.child("log.txt")));
    writer.log("new");
    writer.start_logging();
    writer.dispose();
    EXPECT_EQ(read_file(dir.child("log.txt")), "old\nnew\n");
    // The file existed before the writer opened it, so the permissions are narrowed on opening
    // too, not just on creation. The mask leaves out the set-id and sticky bits.
    EXPECT_EQ(fs::status(dir.child("log.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

namespace {

void make_sized_file(const std::string& path, std::uintmax_t size)
{
    // resize_file only works on a file that exists, so an empty one is created first.
    write_file(path, "");
    fs::resize_file(path, size); // sparse: cheap whatever the size
}

} // namespace

TEST(AsyncLogWriter, FileOfExactlyTheLimitIsNotRotated)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    // The starting size leaves room for exactly the two bytes written below. The file then ends at
    // the limit itself, which shows that rotation needs a size above it.
    make_sized_file(path, asynclogwriter::MAX_LOG_FILE_SIZE - 2);
    asynclogwriter writer;
    ASSERT_TRUE(writer.set_logging_to_file(path));
    writer.log("x"); // two bytes with its line end
    writer.start_logging();
    writer.dispose();
    EXPECT_EQ(fs::file_size(path), asynclogwriter::MAX_LOG_FILE_SIZE);
    EXPECT_FALSE(fs::exists(dir.child("log_archive_1.txt")));
}

TEST(AsyncLogWriter, RotationShiftsArchivesAndReopens)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    // The file is already one byte over, but the size is looked at after a batch is written. So
    // "x" and its line end still go in, and the archive ends up at the limit plus 3 bytes.
    make_sized_file(path, asynclogwriter::MAX_LOG_FILE_SIZE + 1);
    write_file(dir.child("log_archive_1.txt"), "archive one");
    // Number 2 is left out on purpose: archives move up by one each, 3 to 4 and 1 to 2, and the
    // gap moves with them to 3 instead of being closed.
    write_file(dir.child("log_archive_3.txt"), "archive three");

    asynclogwriter writer;
    ASSERT_TRUE(writer.set_logging_to_file(path));
    writer.log("x");
    writer.start_logging();
    // The rotation follows the first batch; wait for the fresh log file.
    for (int i = 0; i < 500 && !fs::exists(dir.child("log_archive_4.txt")); ++i)
        boost::this_thread::sleep_for(boost::chrono::milliseconds(20));
    // Logged only once the rotation is seen to have begun. Sent earlier, it could join the first
    // batch and end up in the archive instead of the fresh file.
    writer.log("after rotation");
    writer.dispose();

    EXPECT_EQ(read_file(dir.child("log_archive_4.txt")), "archive three");
    EXPECT_FALSE(fs::exists(dir.child("log_archive_3.txt")));
    EXPECT_EQ(read_file(dir.child("log_archive_2.txt")), "archive one");
    EXPECT_EQ(fs::file_size(dir.child("log_archive_1.txt")), asynclogwriter::MAX_LOG_FILE_SIZE + 1 + 2);
    EXPECT_EQ(read_file(path), "after rotation\n");
}

TEST(AsyncLogWriter, RotationDropsTheOldestArchive)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    make_sized_file(path, asynclogwriter::MAX_LOG_FILE_SIZE + 1);
    // All four places are taken, so each archive moves up one, a4 is overwritten by a3 and no
    // fifth file is used.
    for (int n = 1; n <= 4; ++n)
        write_file(dir.child("log_archive_" + std::to_string(n) + ".txt"), "a" + std::to_string(n));

    asynclogwriter writer;
    ASSERT_TRUE(writer.set_logging_to_file(path));
    writer.log("x");
    writer.start_logging();
    // There is no wait here: dispose returns only after the rotation that follows the last batch,
    // and an empty log file has been opened by then.
    writer.dispose();

    EXPECT_EQ(read_file(dir.child("log_archive_4.txt")), "a3");
    EXPECT_EQ(read_file(dir.child("log_archive_3.txt")), "a2");
    EXPECT_EQ(read_file(dir.child("log_archive_2.txt")), "a1");
    EXPECT_GT(fs::file_size(dir.child("log_archive_1.txt")), asynclogwriter::MAX_LOG_FILE_SIZE);
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(AsyncLogWriter, StopWritesEveryLineQueuedBeforeIt)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    asynclogwriter writer;
    ASSERT_TRUE(writer.set_logging_to_file(path));
    // A first batch long enough to still be in writing when the stop comes.
    constexpr int kFirstBatch = 500000;
    for (int i = 0; i < kFirstBatch; ++i)
        writer.log("line");
    writer.start_logging();
    // Waits up to about five seconds for the first bytes on disk, so that the late lines are
    // queued after the writer has taken up the first batch. The stop must then write a second
    // batch as well.
    for (int i = 0; i < 5000 && fs::file_size(path) == 0; ++i)
        boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    for (int i = 0; i < 1000; ++i)
        writer.log("late");
    writer.dispose();
    const std::vector<std::string> lines = lines_of(read_file(path));
    // 501000 lines are expected. A stop that ended after the batch in progress would leave the
    // late ones out.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kFirstBatch + 1000));
    EXPECT_EQ(lines.back(), "late");
}

TEST(AsyncLogWriter, BatchOfManyPiecesArrivesWholeAndInOrder)
{
    TempDir dir;
    const std::string path = dir.child("log.txt");
    asynclogwriter writer;
    ASSERT_TRUE(writer.set_logging_to_file(path));
    // About 300 KiB in one batch: several pieces of the file write, the last one partial.
    constexpr int kLines = 20011;
    for (int i = 0; i < kLines; ++i)
        writer.log("line number " + std::to_string(i));
    writer.start_logging();
    writer.dispose();
    const std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
    // The number in each line shows a piece that was lost, repeated or written out of order, which
    // the count alone could miss.
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(lines[static_cast<std::size_t>(i)], "line number " + std::to_string(i));
}

namespace {

std::size_t open_descriptors()
{
    std::size_t count = 0;
    // Linux lists the open descriptors of the process here. The one opened by the listing itself
    // is counted too, but it is in both counts and cancels out when they are compared.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

} // namespace

TEST(AsyncLogWriter, WriterNeverStartedClosesItsFile)
{
    TempDir dir;
    const std::size_t before = open_descriptors();
    for (int i = 0; i < 3; ++i) {
        // Each round opens two files: choosing the second must close the first, and the destructor
        // must close the second although start_logging was never called. A leak would add up over
        // the three rounds.
        asynclogwriter writer;
        ASSERT_TRUE(writer.set_logging_to_file(dir.child("log.txt")));
        ASSERT_TRUE(writer.set_logging_to_file(dir.child("other.txt")));
    }
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace RUVED_UNITY_ID
