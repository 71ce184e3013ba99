// The message controller: a box asked for on another thread is shown on the
// GUI thread, its answer comes back through finished, and a box that deleted
// itself is made again by a later show.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/shell/messagecontroller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

// Runs the GUI thread's events by hand until a condition holds, so that calls queued from another
// thread and deferred deletions take effect inside a test. One case builds and shows the
// controller on a worker thread, answers its box by clicks and shows it a second time; the other
// destroys the controller and watches the box go. The wait ends after about five seconds and
// returns the condition's last value, so a box that fails to appear fails the test instead of
// hanging it. DeferredDelete events are sent explicitly because processEvents does not deliver
// them.
bool spin_until(const std::function<bool()>& holds)
{
    QElapsedTimer clock;
    clock.start();
    while (!holds() && clock.elapsed() < 5000) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(5);
    }
    return holds();
}

class MessageControllerTest : public ::testing::Test
{
protected:
    MessageControllerTest()
    {
        fontmanager::get_instance();
        internationalizationmanager::get_instance()->load_static_langs();
    }
};

TEST_F(MessageControllerTest, ShownFromAStartUpThreadTheBoxIsOnTheGuiThreadAndTheAnswerComesBack)
{
    std::unique_ptr<MessageController> controller;
    std::thread start_up([&] {
        controller = std::make_unique<MessageController>(
            MessageDialog::Alert, MessageDialog::Continue | MessageDialog::Cancel,
            QStringLiteral("Déplacer ?"), QStringLiteral("/Sync/A"));
        controller->show();
    });
    // Joined before this thread handles any event, so the null check below does not depend on
    // timing.
    start_up.join();
    EXPECT_EQ(controller->dialogShown(), nullptr) << "not before the event loop picked the call up";
    std::vector<int> answers;
    // Connected before the first event is processed, so the answer to the first box cannot be
    // missed.
    QObject::connect(controller.get(), &MessageController::finished, [&](int r) { answers.push_back(r); });
    ASSERT_TRUE(spin_until([&] { return controller->dialogShown() != nullptr; }));
    MessageDialog* box = controller->dialogShown();
    EXPECT_EQ(box->thread(), QApplication::instance()->thread());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->detailsText()->toPlainText(), QStringLiteral("/Sync/A"));
    QTest::mouseClick(box->button(MessageDialog::Continue), Qt::LeftButton);
    ASSERT_TRUE(spin_until([&] { return controller->dialogShown() == nullptr; })) << "the box deleted itself";
    EXPECT_EQ(answers, std::vector<int>{1});

    // A later show builds a new box instead of touching the deleted one.
    controller->show();
    ASSERT_TRUE(spin_until([&] { return controller->dialogShown() != nullptr; }));
    QTest::mouseClick(controller->dialogShown()->button(MessageDialog::Cancel), Qt::LeftButton);
    EXPECT_TRUE(spin_until([&] { return answers.size() == 2; }));
    // The answers accumulate over both boxes, 1 for Continue and then 0 for Cancel: the one
    // connection to the controller outlives the first box.
    EXPECT_EQ(answers, (std::vector<int>{1, 0}));
}

TEST_F(MessageControllerTest, TheBoxGoesWithItsController)
{
    auto controller = std::make_unique<MessageController>(MessageDialog::Info, MessageDialog::Ok,
                                                          QStringLiteral("x"), QString());
    controller->show(); // on the GUI thread: at once
    // QPointer becomes null when the box is destroyed, so it can still be tested once the
    // controller is gone.
    QPointer<MessageDialog> box = controller->dialogShown();
    ASSERT_FALSE(box.isNull());
    controller.reset();
    EXPECT_TRUE(spin_until([&] { return box.isNull(); }));
}

} // namespace

} // namespace RUVED_UNITY_ID
