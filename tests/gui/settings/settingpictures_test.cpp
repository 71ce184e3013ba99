/*
 * Opens the complete settings dialog on a stored configuration, switches to one tab for each case
 * and saves a picture of the result. SetUp writes the account, the limit, the proxy and one task
 * to the database of a fake home, because the test hands no record to the controller. The test
 * then clicks the tab, checks that the matching page is on top and that the tab is highlighted,
 * and writes the image. TearDown closes the windows before it drops the shared managers, so that
 * no widget outlives the services behind it.
 */
#include "MiscClasses/internationalizationmanager.h"
#include "gui/fontmanager.h"
#include "gui/settings/settingcontroller.h"
#include "gui/settings/settingservices.h"
#include "platform/services.h"
#include "resources/resources_init.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/temp_env.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// The name becomes part of both the test's name and the image's file name, so it must be unique
// and keep to letters, digits and underscores. The other two are Qt object names, looked up in the
// dialog.
struct PageCase
{
    std::string name;
    const char* tab;
    const char* page;
};

// GoogleTest prints the parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PageCase& c)
{
    return out << c.name;
}

// Renders each page of the dialog offscreen; the images go to
// RUVED_SETTINGS_OUT (a folder) or the current folder.
class SettingPicture : public ::testing::TestWithParam<PageCase>
{
protected:
    void SetUp() override
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        fontmanager::get_instance();
        userconfig cfg;
        cfg.apiHost = "drive.example.com";
        cfg.username = "jane.doe";
        cfg.limitUpload = true;
        cfg.maxUpload = 500 * 1024;
        cfg.proxy.useproxy = true;
        cfg.proxy.proxyhost = "proxy.example.com";
        cfg.proxy.proxyport = 3128;
        cfg.proxy.proxytype = userconfig::ProxyConfig::Socks5;
        cfg.proxy.proxyuser = "jane";
        cfg.proxy.proxypass = "secret";
        // A fatal failure in SetUp keeps the test body from running, so no picture is taken of an
        // empty configuration.
        ASSERT_TRUE(databasesynchronisation::get_instance()->set_config(&cfg));
        syncjob job;
        job.local_folder = home.home() + "/Brindlecove";
        job.remote_folder_id = 7;
        databasesynchronisation::get_instance()->addTask(job);
        // Dropped once the configuration and the task are stored, so that the dialog starts with a
        // fresh manager.
        configurationmanager::dispose();
    }
    void TearDown() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        // No event loop runs any more at this point, so widgets marked with deleteLater would stay
        // alive. Sending the events by hand deletes them before the managers below are disposed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        configurationmanager::dispose();
        databasesynchronisation::dispose();
        settingservices::reset();
        internationalizationmanager::dispose();
        platform::services().reset();
    }

    // As a member it exists before SetUp and until after TearDown, so the database is opened and
    // disposed of while its folder is there.
    ruvedtest::FakeHome home;
};

TEST_P(SettingPicture, RendersThePage)
{
    const PageCase& c = GetParam();
    SettingController* controller = SettingController::create(nullptr, SettingController::All, nullptr);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* shell = controller->widget();
    QDialog* dialog = controller->getDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    auto* tab = shell->findChild<QToolButton*>(QLatin1String(c.tab));
    ASSERT_NE(tab, nullptr);
    tab->click();
    QApplication::processEvents();
    EXPECT_TRUE(tab->isChecked());
    EXPECT_EQ(shell->findChild<QStackedWidget*>()->currentWidget()->objectName(), QLatin1String(c.page));

    const QImage image = dialog->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The checked tab's icon is drawn in the accent colour.
    const QRect tabArea(tab->mapTo(dialog, QPoint(0, 0)), tab->size());
    // One pixel of exactly the accent colour is enough, since smoothed edges give blended colours.
    // Widget coordinates serve as image coordinates here, which holds at a device pixel ratio of
    // 1.
    bool accent = false;
    for (int y = tabArea.top(); y <= tabArea.bottom() && !accent; ++y)
        for (int x = tabArea.left(); x <= tabArea.right() && !accent; ++x)
            accent = image.pixelColor(x, y) == QColor(0xD7, 0x3F, 0x3F);
    EXPECT_TRUE(accent);

    // The folder must already exist, because saving an image does not create it. The case "proxy"
    // gives settings-proxy.png.
    const QString folder = qEnvironmentVariable("RUVED_SETTINGS_OUT", QDir::currentPath());
    const QString out =
        QDir(folder).filePath(QStringLiteral("settings-%1.png").arg(QString::fromStdString(c.name)));
    ASSERT_TRUE(image.save(out, "PNG")) << out.toStdString();
    dialog->close();
}

INSTANTIATE_TEST_SUITE_P(Pages, SettingPicture,
                         ::testing::Values(PageCase{"general", "generalTab", "GeneralSettingWidget"},
                                           PageCase{"user", "userTab", "UserSettingWidget"},
                                           PageCase{"folders", "folderTab", "FolderSettingWidget"},
                                           PageCase{"bandwidth", "bandwidthTab", "BandwidthSettingWidget"},
                                           PageCase{"proxy", "proxyTab", "ProxySettingWidget"}),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
