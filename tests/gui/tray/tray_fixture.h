/*
 * Gives each tray test a fresh, known environment and takes it down again in a fixed order. The
 * members come first: they set the language variables and the home folder before the constructor's
 * body runs, so what the body stores goes into that home. The body then loads resources and texts,
 * saves a user and one task, and drops the configuration object so that the test begins from the
 * stored data. The destructor removes the widgets before the shared objects, and the members are
 * undone last.
 */
#pragma once

// The tray's widgets in a home of their own: resources, English texts and a
// stored configuration with a user and one task.
#include "MiscClasses/internationalizationmanager.h"
#include "resources/resources_init.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/temp_env.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace traytest {

class TrayTest : public ::testing::Test
{
protected:
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed save
    // is reported by EXPECT and the set-up goes on.
    TrayTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        userconfig cfg;
        cfg.apiHost = "drive.example.com";
        cfg.username = "jane.doe";
        cfg.firstname = QStringLiteral("jane");
        cfg.lastname = QStringLiteral("doe");
        cfg.email = QStringLiteral("jane@example.com");
        EXPECT_TRUE(databasesynchronisation::get_instance()->set_config(&cfg));
        sync_folder = home.home() + "/Brindlecove";
        std::filesystem::create_directories(sync_folder);
        syncjob job;
        job.local_folder = sync_folder;
        job.remote_folder_id = 7;
        databasesynchronisation::get_instance()->addTask(job);
        // Comes after the last write, so that the next use of the configuration finds the user and
        // the task already stored.
        configurationmanager::dispose();
    }
    ~TrayTest() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        // deleteLater() normally waits for the event loop, which is not running here. The pending
        // deletions are carried out now, while the objects disposed of below still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        configurationmanager::dispose();
        databasesynchronisation::dispose();
        internationalizationmanager::dispose();
    }

    ruvedtest::ScopedEnv lang_{"LANG", std::string("en_US.UTF-8")};
    // LC_ALL takes precedence over LANG, so a value from the caller's environment would undo the
    // English setting above.
    ruvedtest::ScopedEnv lc_all_{"LC_ALL", std::nullopt};
    // Members are built in the order they are declared and destroyed in reverse, after the
    // destructor's body. The home therefore exists for the whole of both bodies, and moving work
    // into a member declared above it would break that.
    ruvedtest::FakeHome home;
    std::string sync_folder;
};

} // namespace traytest
