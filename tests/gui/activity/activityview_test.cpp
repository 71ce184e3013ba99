// The activity view fed by the running GUI updater: the registry's records
// come and go as cards, and the cards' HIDE and RETRY reach the registry and
// the engine.
#include "api/apimanager.h"
#include "errors/error_manager.h"
#include "gui/activity/activitypages.h"
#include "gui/activity/activityview.h"
#include "gui/activity/errorcards.h"
#include "gui/activity/errorslist.h"
#include "gui/shell/tolvanemainwindow.h"
#include "gui/tolvanebutton.h"
#include "http/connectionspeedmanager.h"
#include "tests/gui/activity/activity_fixture.h"

#include <QLabel>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

// Connects an ActivityView to the updater of a TolvaneMainWindow, so that a record raised in
// error_manager appears as a card and a click on the card travels back to the registry or to the
// transfer state. Cards come and go asynchronously, so the tests wait for the list to reach a
// count before they go on.
class FedView : public activitytest::ActivityTest
{
protected:
    FedView()
    {
        TolvaneMainWindow::hooks hooks;
        // Starts from default sources and fills in a constant connection state, so the updater
        // sees a connected client without a real connection.
        hooks.updater_sources = [] {
            guiupdater_sources sources;
            sources.connection_state = [] {
                return static_cast<unsigned int>(brinx::connectionstate::connected);
            };
            return sources;
        };
        controller = std::make_unique<TolvaneMainWindow>(hooks);
        controller->start_gui_refresh();
        view.follow(controller->updater());
    }
    ~FedView() override
    {
        // The updater is stopped before the posted events are delivered, and the registry goes
        // last, so late events still find it.
        controller->stop();
        QCoreApplication::sendPostedEvents();
        error_manager::dispose();
    }

    void click(ErrorBaseWidget* card)
    {
        QTest::mouseClick(card->action_button(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    }

    ActivityView view;
    std::unique_ptr<TolvaneMainWindow> controller;
    // Members are initialised in declaration order: view must stay above errors, whose initialiser
    // reads it.
    TolvaneErrorsList* errors = view.errors()->list();
};

TEST_F(FedView, HideOnARightsCardForgetsTheRecordAndTheCardGoes)
{
    error_manager::get_instance()->handleInsufficientRemoteRight(home.home() + "/Brindlecove/secret.txt", 1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return errors->count() == 1; }, 10000));
    auto* card = dynamic_cast<InsufficientRemoteRightWidget*>(errors->card_at(0));
    ASSERT_NE(nullptr, card);
    EXPECT_EQ(QStringLiteral("bHide"), card->action_button()->objectName());
    EXPECT_EQ(1u, error_manager::get_instance()->summaries().size());
    click(card);
    // The registry is checked right after the click, without waiting; the card needs an update to
    // go.
    EXPECT_TRUE(error_manager::get_instance()->summaries().empty()) << "the registry forgot it";
    ASSERT_TRUE(QTest::qWaitFor([this] { return errors->count() == 0; }, 10000));
    EXPECT_FALSE(view.errors()->empty_label()->isHidden());
}

TEST_F(FedView, RetryOnAFullDiskCardResumesTheTransfersAndTheCardGoes)
{
    error_manager::get_instance()->handle_insufficient_local_storage_error();
    // Raising the error pauses the transfers at once, which gives the later resume something to
    // undo.
    ASSERT_TRUE(ConnectionSpeedManager::get_instance()->are_transfers_paused());
    ASSERT_TRUE(QTest::qWaitFor([this] { return errors->count() == 1; }, 10000));
    auto* card = dynamic_cast<InsufficientLocalStorageErrorWidget*>(errors->card_at(0));
    ASSERT_NE(nullptr, card);
    click(card);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return !ConnectionSpeedManager::get_instance()->are_transfers_paused(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return errors->count() == 0; }, 10000));
}

} // namespace

} // namespace RUVED_UNITY_ID
