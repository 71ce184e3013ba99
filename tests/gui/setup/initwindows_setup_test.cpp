// The start of the windows with the setup needed: the setup opens where a
// display is, and without one the program says so and quits.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/setup/setupcontroller.h"
#include "gui/setup/setupproducts.h"
#include "gui/shell/initwindows.h"
#include "resources/resources_init.h"

#include <QDialog>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Runs start_windows(true) without and with a display, as told by hooks.windows_shown, and then
// asks the product in the setup slot whether a setup controller exists. The quit callback only
// sets a flag, so the test can observe it. The fixture shares ownership of the product with the
// slot and empties the slot afterwards.
class InitWindowsSetupTest : public ::testing::Test
{
protected:
    InitWindowsSetupTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        setupwindow_slot().install(product);
    }
    ~InitWindowsSetupTest() override { setupwindow_slot().install(nullptr); }

    // Initialised before the constructor's body runs, so it is never null when installed.
    std::shared_ptr<setup_window_product> product = std::make_shared<setup_window_product>();
};

TEST_F(InitWindowsSetupTest, WithoutADisplayTheSetupIsNotOpenedAndTheProgramQuits)
{
    TolvaneMainWindow::hooks hooks;
    hooks.windows_shown = false;
    bool quit = false;
    InitWindows windows(hooks, [&quit] { quit = true; });
    windows.start_windows(true);
    EXPECT_TRUE(quit);
    EXPECT_EQ(product->controller(), nullptr);
    EXPECT_EQ(windows.controller(), nullptr);
}

TEST_F(InitWindowsSetupTest, WithADisplayTheSetupOpensOnItsFirstPage)
{
    TolvaneMainWindow::hooks hooks;
    hooks.windows_shown = true;
    bool quit = false;
    InitWindows windows(hooks, [&quit] { quit = true; });
    windows.start_windows(true);
    EXPECT_FALSE(quit);
    ASSERT_NE(product->controller(), nullptr);
    QDialog* dialog = product->controller()->getDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(windows.controller(), nullptr) << "the running application waits for the setup";
    // Closed while windows and hooks still exist; both are locals that end with this test.
    dialog->close();
}

} // namespace

} // namespace RUVED_UNITY_ID
