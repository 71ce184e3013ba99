// The errors' actions reach the engine: a full local disk pauses the
// transfers, its announcement travels through the running updater, and its
// retry, run as the errors view runs it, resumes them without a restart.
#include "api/apimanager.h"
#include "errors/error_manager.h"
#include "gui/shell/erroractions.h"
#include "gui/shell/tolvanemainwindow.h"
#include "http/connectionspeedmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

template <typename Done> bool pump_until(Done done, int limit_ms = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(ErrorActions, AFullDiskRetriedThroughTheUpdaterResumesTheTransfers)
{
    TolvaneMainWindow::hooks hooks;
    hooks.updater_sources = [] {
        guiupdater_sources sources;
        sources.connection_state = [] {
            return static_cast<unsigned int>(brinx::connectionstate::connected);
        };
        return sources;
    };
    TolvaneMainWindow controller(hooks);
    controller.start_gui_refresh();

    error_manager::get_instance()->handle_insufficient_local_storage_error();
    EXPECT_TRUE(ConnectionSpeedManager::get_instance()->are_transfers_paused());
    ASSERT_TRUE(pump_until([] { return !erroractions::instance()->ids().empty(); }))
        << "the announcement reached the actions through the updater";
    const unsigned int id = erroractions::instance()->ids().front();

    EXPECT_FALSE(erroractions::instance()->hide(id)) << "no hide for a full disk";
    EXPECT_TRUE(erroractions::instance()->retry(id));
    EXPECT_TRUE(pump_until([] { return !ConnectionSpeedManager::get_instance()->are_transfers_paused(); }));
    EXPECT_TRUE(pump_until([] { return erroractions::instance()->ids().empty(); }))
        << "the record's removal reached the actions";
    EXPECT_FALSE(erroractions::instance()->retry(id));
    controller.stop();
}

} // namespace

} // namespace RUVED_UNITY_ID
