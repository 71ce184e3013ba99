// The platform program as a user meets it: its help, and a clear refusal
// (status 2) of a bad argument or a port already taken.
#include "tests/support/case_name.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_env.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace RUVED_UNITY_ID {

namespace {

struct ProgramRun
{
    // Stays -1 unless the program ended by itself, so a crash or a timeout cannot pass for a real
    // exit status.
    int status = -1;
    std::string out;
    std::string err;
};

ProgramRun run_platform(const QStringList& arguments)
{
    QProcess process;
    process.start(RUVED_LOCALPLATFORM_PATH, arguments);
    ProgramRun run;
    // A program that fails to start or runs past 30 seconds is killed and reaped, and the caller
    // gets the default run: status -1 and both texts empty.
    if (!process.waitForStarted(30000) || !process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(30000);
        return run;
    }
    // QProcess gives a meaningful exit code only for a normal exit, hence the check before it is
    // read.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

struct ArgumentCase
{
    std::string name;
    QStringList arguments;
    std::string message; // on the error output
};

class PlatformProgramArguments : public ::testing::TestWithParam<ArgumentCase>
{
};

TEST_P(PlatformProgramArguments, ABadArgumentEndsWithStatusTwoAndSaysWhy)
{
    const ArgumentCase& c = GetParam();
    ruvedtest::FakeHome home;
    // The case's list is copied because << appends in place and the parameter is const. The data
    // folder goes under a fake home that differs from the user's own.
    const ProgramRun run =
        run_platform(QStringList(c.arguments) << "--data" << QString::fromStdString(home.root()));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

// The first-id cases pass the valid port 0 first, so the port cannot be what is refused. 70000 is
// above 65535, the highest port; 18446744073709551616 is 2^64, one more than an unsigned 64-bit
// number holds. "80x" and "12a" begin with digits, so they catch a parser that stops at the first
// bad character and accepts what came before.
INSTANTIATE_TEST_SUITE_P(
    Table, PlatformProgramArguments,
    ::testing::Values(
        ArgumentCase{"PortNotANumber", {"--port", "abc"}, "invalid port \"abc\""},
        ArgumentCase{"PortTooHigh", {"--port", "70000"}, "invalid port \"70000\""},
        ArgumentCase{"PortWithTrailingText", {"--port", "80x"}, "invalid port \"80x\""},
        ArgumentCase{"UnknownOption", {"--port", "0", "--bogus"}, "usage: localplatform"},
        ArgumentCase{"FirstIdNotANumber", {"--port", "0", "--first-id", "12a"}, "invalid first id \"12a\""},
        ArgumentCase{"FirstIdZero", {"--port", "0", "--first-id", "0"}, "invalid first id \"0\""},
        ArgumentCase{"FirstIdPast64Bits",
                     {"--port", "0", "--first-id", "18446744073709551616"},
                     "invalid first id \"18446744073709551616\""}),
    ruvedtest::CaseName());

TEST(PlatformProgram, APortAlreadyTakenEndsWithStatusTwoAndSaysWhy)
{
    ruvedtest::FakeHome home;
    // Keeps its port bound until the test ends, so the port is still taken while the program runs.
    ruvedtest::LoopbackListener taken;
    ASSERT_TRUE(taken.listening());
    const ProgramRun run = run_platform(
        {"--port", QString::number(taken.port()), "--data", QString::fromStdString(home.root())});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot listen on 127.0.0.1 port " + std::to_string(taken.port())),
              std::string::npos)
        << run.err;
}

// The account line a start prints ("localplatform: account ... root N)"),
// the program then stopped as Ctrl-C does.
std::string account_line(const QStringList& arguments)
{
    QProcess process;
    process.start(RUVED_LOCALPLATFORM_PATH, arguments);
    std::string out;
    // Output can arrive in pieces, so it is gathered until the marker appears. waitForReadyRead
    // returns false when the program ends or 30 seconds pass without output, which ends the loop
    // too.
    while (out.find("localplatform: account ") == std::string::npos && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput().toStdString();
    process.terminate();
    // Waits for the end, so that a following start on the same data folder does not meet this one
    // still running.
    process.waitForFinished(30000);
    // Cuts from the marker up to the line's end; without the marker the result is empty, and the
    // caller's find then fails.
    const std::size_t at = out.find("localplatform: account ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

TEST(PlatformProgram, AFirstIdNumbersAFirstStartAndAResumedStartKeepsItsIds)
{
    ruvedtest::FakeHome home;
    const QString data = QString::fromStdString(home.root() + "/platform");
    // 4294967296 is 2^32, so an id cut to 32 bits would show up as root 0.
    const std::string first = account_line({"--port", "0", "--data", data, "--first-id", "4294967296"});
    EXPECT_NE(first.find("root 4294967296)"), std::string::npos) << first;
    // The second start asks for 2^33 on the same data folder, yet the root must stay 2^32: the
    // stored ids win over the option.
    const std::string resumed = account_line({"--port", "0", "--data", data, "--first-id", "8589934592"});
    EXPECT_NE(resumed.find("root 4294967296), resumed from the data folder"), std::string::npos) << resumed;
}

// Help is expected on standard output with status 0, unlike the refusals, which go to the error
// output with status 2.
TEST(PlatformProgram, HelpTellsHowToSignInAndListsTheRoutes)
{
    const ProgramRun run = run_platform({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("GET /oauth2/authorize"), std::string::npos);
    EXPECT_NE(run.out.find("GET /api/file/{id}/download"), std::string::npos);
    EXPECT_NE(run.out.find("Signing in:"), std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
