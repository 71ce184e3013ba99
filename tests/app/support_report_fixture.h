#pragma once

// The support report against the local platform acting as the support
// server: the user's configuration (with tokens and a proxy password) in a
// fake home, its logs, configuration folder and crash dumps on disk, and a
// fixed local time for the report's folder name.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/osintegration.h"
#include "api/reportupload.h"
#include "api/supportcredentials.h"
#include "app/support/tolvanesupport.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/api/api_fixture.h"

#include <QByteArray>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <filesystem>
#include <map>
#include <sqlite3.h>

namespace supporttest {

using namespace apitest;

inline boost::posix_time::ptime report_moment()
{
    return boost::posix_time::ptime(boost::gregorian::date(2024, 3, 5),
                                    boost::posix_time::time_duration(14, 7, 9));
}

class SupportReportTest : public ::testing::Test
{
protected:
    static FakePlatform::Options tls_options()
    {
        FakePlatform::Options o;
        o.tls = true;
        return o;
    }

    SupportReportTest() : support(tls_options())
    {
        trust_store::add_test_authority(support.ca()->ca_pem());
        supportcredentials::reset();
        supportcredentials::set_server(support.host(), support.port());
        FakeAccount wanted;
        wanted.login = supportcredentials::login();
        wanted.password = supportcredentials::password();
        support_account = support.add_account(wanted);
        configurationmanager::dispose();
        userconfig stored;
        stored.apiHost = "platform.example.invalid";
        stored.port = 443;
        stored.accountid = "42";
        stored.username = "user7";
        stored.access_token = access_token;
        stored.refresh_token = refresh_token;
        stored.acceptReports = true;
        stored.helper = false;
        stored.proxy.proxyuser = "me";
        stored.proxy.proxypass = proxy_password;
        EXPECT_TRUE(databasesynchronisation::get_instance()->set_config(&stored));
        syncjob task; // a configuration is read only with a task
        task.local_folder = home.root() + "/Sync";
        task.remote_folder_id = 1;
        EXPECT_GT(databasesynchronisation::get_instance()->addTask(task), 0);
        configurationmanager::dispose();
        EXPECT_EQ(configurationmanager::get_instance()->get_config().username, "user7");
        internationalizationmanager::get_instance()->load_static_langs();
        TolvaneSupport::set_clock(report_moment);
        logs = filesystem::get_application_base_directory() + "Logs";
        config = filesystem::get_config_directory();
        while (!config.empty() && config.back() == '/')
            config.pop_back();
        std::filesystem::create_directories(logs);
        reports = filesystem::get_reports_folder();
    }
    ~SupportReportTest() override
    {
        TolvaneSupport::set_clock({});
        supportcredentials::reset();
        configurationmanager::dispose();
    }

    // Every secret of the client in every form it is stored in.
    std::vector<std::string> secret_forms() const
    {
        return reportupload::stored_forms(
            {access_token, refresh_token, proxy_password, supportcredentials::password()});
    }

    // The folder platform/user/name on the support platform, or 0.
    std::uint64_t report_folder(const std::string& name)
    {
        std::uint64_t id =
            support.tree().child_named(support_account.roots.front(), "platform.example.invalid").value_or(0);
        id = id ? support.tree().child_named(id, "user7_42").value_or(0) : 0;
        return id ? support.tree().child_named(id, name).value_or(0) : 0;
    }

    // Name -> uncompressed content of every file that arrived in the folder.
    std::map<std::string, std::string> arrived(std::uint64_t folder)
    {
        std::map<std::string, std::string> files;
        for (const PlatformNode& file : support.tree().children(folder)) {
            const std::string packed = support.tree().content(file.id).value_or("");
            files[file.name] = qUncompress(QByteArray::fromStdString(packed)).toStdString();
        }
        return files;
    }

    const std::string access_token = "acc-7f3e9a1b2c4d5e6f";
    const std::string refresh_token = "ref-0a9b8c7d6e5f4a3b";
    // Short, and made of characters no random temporary name holds.
    const std::string proxy_password = "#9!";
    FakeHome home;
    FakePlatform support;
    FakeAccount support_account;
    std::string logs;
    std::string config;
    std::string reports; // the temporary report folder (asking for it makes it)
};

// One value of the settings row of a database file.
inline std::string settings_value(const std::string& database_bytes, const std::string& column)
{
    TempDir dir;
    write_file(dir.child("copy.db"), database_bytes);
    sqlite3* db = nullptr;
    std::string value = "<unreadable>";
    if (sqlite3_open_v2(dir.child("copy.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT " + column + " FROM settings").c_str(), -1, &stmt, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            value = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}

} // namespace supporttest
