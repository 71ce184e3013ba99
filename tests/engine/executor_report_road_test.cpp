// A platform's report request carried by the program's support report to the
// local platform acting as the support server.
#include "api/supportcredentials.h"
#include "app/startup/supportreportproduct.h"
#include "app/support/tolvanesupport.h"
#include "tests/engine/executor_command_fixture.h"

#include <QByteArray>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace enginetest {
namespace RUVED_UNITY_ID {
namespace {

// The fake platform plays two parts here: it is the platform the program is signed in to, and also
// the support server that receives the report, through a second account.
class ReportRoad : public CommandRoad
{
protected:
    void SetUp() override
    {
        CommandRoad::SetUp();
        command_seams::support_report_slot().install(std::make_shared<support_report_product>());
        supportcredentials::reset();
        // The address is set after the reset, and the account below is built from the same
        // credentials, so that the report's own sign-in finds a matching account on the fake
        // platform.
        supportcredentials::set_server(platform.host(), platform.port());
        ruvedtest::FakeAccount wanted;
        wanted.login = supportcredentials::login();
        wanted.password = supportcredentials::password();
        support = platform.add_account(wanted);
        // The fixed time ends up in the uploaded folder's name: 5 March 2024, 14:07:09 becomes
        // 05_03_2024-14_07_09.
        TolvaneSupport::set_clock([] {
            return boost::posix_time::ptime(boost::gregorian::date(2024, 3, 5),
                                            boost::posix_time::time_duration(14, 7, 9));
        });
    }

    void TearDown() override
    {
        // An empty function takes the fixed clock away again, since it would otherwise outlive
        // this test in the process.
        TolvaneSupport::set_clock({});
        supportcredentials::reset();
        CommandRoad::TearDown();
    }

    ruvedtest::FakeAccount support;
};

TEST_F(ReportRoad, APlatformRequestUploadsTheReportToTheSupportServer)
{
    const std::string logs = home.home() + "/.Brindlecove Ruved/Logs";
    boost::filesystem::create_directories(logs);
    ruvedtest::write_file(logs + "/log.txt", "a line of the log\n");
    const remote_ptr requested = command(E::Report, signedIn, 0);
    requested->setSpecialType(E::BugReport);

    EXPECT_TRUE(worker.processRemoteEvent(requested));

    // Descends one level per lookup: host, then account and configured name, then the dated
    // report. A miss gives 0, which skips the remaining lookups, so the one assertion below covers
    // the whole path.
    std::uint64_t folder = platform.tree().child_named(support.roots.front(), platform.host()).value_or(0);
    folder = folder ? platform.tree().child_named(folder, std::string("alice_") + configured).value_or(0) : 0;
    folder =
        folder ? platform.tree().child_named(folder, "alice-05_03_2024-14_07_09-requested").value_or(0) : 0;
    ASSERT_NE(folder, 0u);
    std::map<std::string, std::string> files;
    for (const ruvedtest::PlatformNode& file : platform.tree().children(folder))
        files[file.name] =
            qUncompress(QByteArray::fromStdString(platform.tree().content(file.id).value_or("")))
                .toStdString();
    // Must hold before the map is read with at(), which throws on an absent key.
    ASSERT_EQ(files.count("log.txt.tvarch"), 1u);
    EXPECT_EQ(files.at("log.txt.tvarch"), "a line of the log\n");
    EXPECT_EQ(files.count("config.db.tvarch"), 1u);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace enginetest
