#pragma once

// The link windows against the local platform: the client's configuration
// (and, for the whole road, the started client) of the scenario fixture,
// with helpers that let the GUI thread run while a test waits.
#include "gui/desktopnotifier.h"
#include "gui/links/sharelinkemailcontroller.h"
#include "gui/links/sharelinkemailwidget.h"
#include "gui/links/uploadlinkcontroller.h"
#include "gui/links/uploadlinkwidget.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tools/localplatform/sharing_book.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

namespace linkstest {

class LinksTest : public scenariotest::ScenarioTest
{
protected:
    LinksTest()
    {
        notices = std::make_shared<recording_notification_channel>();
        desktop_notifier_slot().install(
            std::make_shared<desktop_notifier>(std::vector<std::shared_ptr<notification_channel>>{notices}));
        UploadLinkController::setMailOpener([this](const QUrl& url) { mails.push_back(url); });
    }
    ~LinksTest() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        pump_until([] { return ShareLinkEmailController::runningSearchThreads() == 0; }, 10000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UploadLinkController::setMailOpener({});
        desktop_notifier_slot().install(nullptr);
    }

    // Runs the GUI thread's events until the condition holds or the time is up.
    template <typename Condition> static bool pump_until(Condition holds, int limit_ms = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!holds()) {
            if (clock.elapsed() > limit_ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(5);
        }
        return true;
    }

    // The open window of that class, null when none.
    template <typename Window> static Window* open_window()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                if (auto* found = top->findChild<Window*>())
                    return found;
        return nullptr;
    }

    // The platform's address as the windows write it.
    std::string address() const { return platform.base_url(); }

    std::shared_ptr<recording_notification_channel> notices;
    std::vector<QUrl> mails;
};

} // namespace linkstest
