// The sign-in step: a failed sign-in shows one error line and writes
// nothing; the proxy button opens the settings dialog on the setup's record.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/settings/settingcontroller.h"
#include "gui/setup/platformstep.h"
#include "resources/resources_init.h"
#include "storage/databasesynchronisation.h"
#include "tests/api/oauth_support.h"
#include "tests/support/temp_env.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

class PlatformStepTest : public ::testing::Test
{
protected:
    PlatformStepTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        databasesynchronisation::dispose();
    }
    ~PlatformStepTest() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        databasesynchronisation::dispose();
    }

    ruvedtest::FakeHome home;
    PlatformController step{static_cast<QWidget*>(nullptr)};
    PlatformWidget* page = qobject_cast<PlatformWidget*>(step.widget());
};

TEST_F(PlatformStepTest, AnAddressWithoutAPlatformShowsOneErrorLineAndWritesNothing)
{
    // Nothing listens on that port.
    const unsigned short port = apitest::free_port();
    QTest::keyClicks(page->addressInput(), QStringLiteral("https://127.0.0.1:%1").arg(port));
    page->connectButton()->click();
    QElapsedTimer timer;
    timer.start();
    while (page->errorLabel()->text().isEmpty() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QStringList expected{internationalizationmanager::get("TV_ERROR_HOST_NOT_FOUND"),
                               internationalizationmanager::get("TV_ERROR_INVALID_HOST"),
                               internationalizationmanager::get("TV_ERROR_TIME_OUT")};
    EXPECT_TRUE(expected.contains(page->errorLabel()->text())) << page->errorLabel()->text().toStdString();
    EXPECT_EQ(page->connectButton()->text(), internationalizationmanager::get("WIZZARD_PLATFORM_CONNECT"));
    EXPECT_EQ(databasesynchronisation::get_instance()->get_config(), nullptr);
    EXPECT_EQ(step.configuration().apiHost, "127.0.0.1");
    EXPECT_EQ(step.configuration().port, port);
    // Typing clears the line.
    QTest::keyClicks(page->addressInput(), QStringLiteral("x"));
    EXPECT_TRUE(page->errorLabel()->text().isEmpty());
}

TEST_F(PlatformStepTest, TheProxyButtonOpensOneSettingsDialogOnTheSetupsRecord)
{
    page->proxyButton()->click();
    ASSERT_TRUE(SettingController::isOpen());
    QDialog* first = nullptr;
    int dialogs = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog != nullptr && dialog->isVisible()) {
            first = dialog;
            ++dialogs;
        }
    ASSERT_NE(first, nullptr);
    page->proxyButton()->click();
    int after = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog != nullptr && dialog->isVisible())
            ++after;
    EXPECT_EQ(after, dialogs) << "a second dialog is never opened";
    first->close();
}

} // namespace

} // namespace RUVED_UNITY_ID
