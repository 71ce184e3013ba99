/*
 * Gives each test derived from it its own process-wide services and clears them afterwards. The
 * members are initialised before the constructor body, so the language variables, the home folder
 * and the recording desktop exist before that body first asks for a manager. The body stores a
 * configuration and then has its manager built anew. The destructor closes the windows before it
 * resets the services and disposes of the singletons.
 */
#pragma once

// The activity views in a home of their own: resources, English texts, a
// stored configuration (platform drive.example.com) and a desktop that
// records what it was asked to open or show.
#include "MiscClasses/internationalizationmanager.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "resources/resources_init.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/temp_env.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace activitytest {

class ActivityTest : public ::testing::Test
{
protected:
    ActivityTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        userconfig cfg;
        cfg.apiHost = "drive.example.com";
        cfg.username = "jane.doe";
        EXPECT_TRUE(databasesynchronisation::get_instance()->set_config(&cfg));
        // Disposing here makes the next get_instance() start from the configuration just stored,
        // not from an instance created earlier.
        configurationmanager::dispose();
        configurationmanager::get_instance()->set_main_settings("drive.example.com", 443, true, "1001",
                                                                "jane.doe", "", "", false, "", "",
                                                                userconfig::ProxyConfig(), false, false);
        platform::services().set_desktop(desktop);
    }
    ~ActivityTest() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        // No event loop runs after the test, so widgets released with deleteLater() would
        // otherwise outlive the services.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::services().reset();
        configurationmanager::dispose();
        databasesynchronisation::dispose();
        internationalizationmanager::dispose();
    }

    ruvedtest::ScopedEnv lang_{"LANG", std::string("en_US.UTF-8")};
    // LC_ALL outranks LANG, so a value inherited from the machine could change the expected
    // English texts.
    ruvedtest::ScopedEnv lc_all_{"LC_ALL", std::nullopt};
    ruvedtest::FakeHome home;
    std::shared_ptr<platform::recording_desktop> desktop = std::make_shared<platform::recording_desktop>();
};

} // namespace activitytest
