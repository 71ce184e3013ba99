// The whole road of a first start through the wizard: a fresh home, the
// client's start-up with the wizard as its first-run window, the sign-in by
// the browser against the fake platform, a folder that cannot be made
// (reported, nothing written), then a good folder: the task is written with
// its first-sync side, the client starts, and a file put in the folder
// reaches the platform. A picture of every step is saved.
#include "app/startup/startupruntime.h"
#include "engine/EventManager.h"
#include "gui/shell/initwindows.h"
#include "gui/wizard/tolvanewizardwindow.h"
#include "gui/wizard/wizardfolderspage.h"
#include "gui/wizard/wizardproduct.h"
#include "platform/services.h"
#include "storage/TaskManager.h"
#include "tests/api/oauth_signin_support.h"
#include "tests/gui/legacysettings/legacy_fixture.h"
#include "tests/gui/setup/folderselection_fixture.h"
#include "tests/gui/wizard/remote_choice.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QUrl>
#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

using wizardtest::press;

bool save_picture(QWidget* window, const QString& name)
{
    QImage image(window->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, window->grab().toImage());
    }
    const QString folder = qEnvironmentVariable("RUVED_WIZARD_OUT", QDir::currentPath());
    return image.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

class WizardRoadTest : public apitest::PlatformTest
{
protected:
    WizardRoadTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        fontmanager::get_instance();
        apimanager::dispose();
        configurationmanager::dispose();
        qputenv("BRINDLECOVE_OAUTH_PORT", QByteArray::number(apitest::free_port()));
        browser = std::make_shared<apitest::FakeBrowser>(platform.tls(), platform.host(), platform.port(),
                                                         platform.authorization_password());
        platform::services().set_desktop(browser);
        set_folder_chooser(chooser);
        settingservices::message_presenter_slot().install(messages);
        shared = platform.tree().add_folder(account.roots.front(), "Shared work", account.id);
    }
    ~WizardRoadTest() override
    {
        // The wizard goes while the application still exists.
        setupwindow_slot().install(nullptr);
        set_folder_chooser(nullptr);
        settingservices::reset();
        browser->join();
        platform::services().reset();
    }

    // The end of the program log, for a failure's message.
    std::string log_tail() const
    {
        const std::string text = ruvedtest::read_file(log.path());
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }
    // The same once every line is written; the log stops.
    std::string flushed_log_tail()
    {
        const std::string text = log.text();
        return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
    }
    std::string warnings()
    {
        std::string all;
        for (const QString& text : messages->all())
            all += text.toStdString() + "\n";
        return all;
    }
    static bool wait_for(const std::function<bool()>& condition, int limit_ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < limit_ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    apitest::LogFile log;
    std::shared_ptr<apitest::FakeBrowser> browser;
    std::shared_ptr<wizardtest::AnsweringChooser> chooser = std::make_shared<wizardtest::AnsweringChooser>();
    std::shared_ptr<legacytest::RecordingMessages> messages =
        std::make_shared<legacytest::RecordingMessages>();
    std::uint64_t shared = 0;
};

TEST_F(WizardRoadTest, FromAFreshHomeToASyncingTask)
{
    ASSERT_TRUE(configurationmanager::get_instance()->is_default_configuration());
    apimanager::get_instance()->set_never_connected();

    startupruntime runtime;
    bool quit = false;
    // In place of the newer setup that the start-up installs.
    auto product = std::make_shared<wizard_window_product>([&quit] { quit = true; });
    setupwindow_slot().install(product);
    TolvaneMainWindow::hooks hooks;
    hooks.start_initialisation = [&runtime] { runtime.start_main(); };
    hooks.windows_shown = true;
    InitWindows windows(hooks, [&quit] { quit = true; });
    windows.start_windows(true);
    TolvaneWizardWindow* wizard = product->window();
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    const auto next = [&] { press(wizard->findChild<TolvaneButton*>(QStringLiteral("bNextStep"))); };
    EXPECT_TRUE(save_picture(wizard, QStringLiteral("wizard-1-welcome")));
    next();
    ASSERT_EQ(wizard->current_step(), 1u);

    // Sign-in: the address only; the browser does the rest.
    QTest::keyClicks(
        wizard->page(1)->findChild<QLineEdit*>(QStringLiteral("lePlatformUrl")),
        QStringLiteral("https://%1:%2").arg(QString::fromStdString(platform.host())).arg(platform.port()));
    EXPECT_TRUE(save_picture(wizard, QStringLiteral("wizard-2-connection")));
    next();
    ASSERT_TRUE(wait_for([&] { return wizard->current_step() == 2; }))
        << wizard->page(1)->findChild<QLabel*>(QStringLiteral("lLoadingText"))->text().toStdString() << "\n"
        << flushed_log_tail() << "\ncallback: " << browser->callback
        << "\nsecond process: " << browser->second_process_exit;
    EXPECT_FALSE(browser->opened().empty());
    browser->follow = false;
    EXPECT_EQ(configurationmanager::get_instance()->get_config().username, account.login);
    EXPECT_EQ(databasesynchronisation::get_instance()->get_config(), nullptr)
        << "nothing saved before the end";

    // A folder that cannot be made: the end says so and writes nothing.
    auto* folders = qobject_cast<WizardFoldersPage*>(wizard->page(2));
    ASSERT_NE(folders, nullptr);
    ruvedtest::write_file(home.home() + "/blocker", "a file where a folder should be");
    wizardtest::choose_local(*folders->task_row(), *chooser, home.home() + "/blocker/Sync");
    ASSERT_TRUE(wizardtest::choose_remote(*folders->task_row(), static_cast<long long>(shared)))
        << warnings();
    next();
    ASSERT_TRUE(wait_for([&] { return wizard->current_step() == 3; }));
    next();
    auto* failure = wizard->page(3)->findChild<QLabel*>(QStringLiteral("lApplyError"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    EXPECT_TRUE(failure->text().startsWith(QStringLiteral("The Brindlecove folder could not be created.")))
        << failure->text().toStdString();
    EXPECT_TRUE(failure->text().contains(QStringLiteral("blocker/Sync")));
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->current_step(), 3u);
    EXPECT_EQ(windows.controller(), nullptr) << "the client does not start";
    EXPECT_EQ(databasesynchronisation::get_instance()->get_config(), nullptr);

    // Back to the folders, a good one this time.
    press(wizard->findChild<TolvaneButton*>(QStringLiteral("bPrevStep")));
    ASSERT_EQ(wizard->current_step(), 2u);
    const std::string local = home.home() + "/Brindlecove Wizard";
    ASSERT_TRUE(wizardtest::choose_remote(*folders->task_row(), static_cast<long long>(shared)));
    // The picture shows a folder of a user's own home, then the road goes on
    // with the test's.
    wizardtest::choose_local(*folders->task_row(), *chooser, "/home/alice/Brindlecove Ruved");
    EXPECT_TRUE(save_picture(wizard, QStringLiteral("wizard-3-folders")));
    wizardtest::choose_local(*folders->task_row(), *chooser, local);
    next();
    ASSERT_TRUE(wait_for([&] { return wizard->current_step() == 3; }));
    EXPECT_FALSE(failure->isVisible());
    EXPECT_TRUE(wizard->page(3)->findChild<QCheckBox*>(QStringLiteral("cbLaunchSyncDir"))->isChecked());
    EXPECT_TRUE(save_picture(wizard, QStringLiteral("wizard-4-end")));
    next();

    // The task is written with its side, the folder opens, the client starts.
    ASSERT_TRUE(wait_for([&] { return windows.controller() != nullptr; }));
    EXPECT_FALSE(quit);
    EXPECT_FALSE(wizard->isVisible());
    const std::vector<syncjob> tasks = configurationmanager::get_instance()->get_config().tasks;
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks.front().local_folder, local);
    EXPECT_EQ(tasks.front().remote_folder_id, static_cast<long long>(shared));
    std::string direction;
    bool synced = true;
    EXPECT_EQ(databasesynchronisation::get_instance()->getTaskStatus(tasks.front().id, direction, synced), 1);
    EXPECT_EQ(direction, "none");
    EXPECT_EQ(browser->opened().back(),
              QUrl::fromLocalFile(QString::fromStdString(local)).toString(QUrl::FullyEncoded).toStdString());

    // A file put in the folder reaches the platform.
    ASSERT_TRUE(wait_for([] { return EventManager::getInstance()->getEventManagerStatus() == 3; }, 120000));
    // The chosen folder stands at its place on the platform below the task's folder.
    std::string mirror;
    ASSERT_TRUE(wait_for([&] {
        if (std::filesystem::exists(local))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(local))
                if (entry.is_directory() && entry.path().filename() == "Shared work")
                    mirror = entry.path().string();
        return !mirror.empty();
    }));
    ruvedtest::write_file(mirror + "/hello.txt", "hello from the wizard");
    ASSERT_TRUE(wait_for(
        [&] {
            const std::optional<std::uint64_t> file = platform.tree().child_named(shared, "hello.txt");
            return file &&
                   platform.tree().content(*file) == std::optional<std::string>("hello from the wizard");
        },
        120000))
        << log_tail();
    runtime.stop();
}

} // namespace

} // namespace RUVED_UNITY_ID
