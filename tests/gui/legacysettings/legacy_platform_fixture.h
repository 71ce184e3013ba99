#pragma once

// The legacy settings pages against the fake platform: a signed-in account,
// the API manager connected to it, the configuration stored in a fake home.
#include "MiscClasses/internationalizationmanager.h"
#include "api/apimanager.h"
#include "gui/folderchooser.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/chooseremotefoldermodal.h"
#include "gui/legacysettings/foldertreeitem.h"
#include "gui/legacysettings/foldertreewidget.h"
#include "gui/legacysettings/legacytasks.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/taskwidget.h"
#include "gui/settings/settingservices.h"
#include "resources/resources_init.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/api/api_fixture.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace legacytest {

// The task start and stop, recorded; a stop with remove drops the task from
// the configuration, as the client's own does.
class RecordingTaskControl : public legacytasks::task_control
{
public:
    bool start(const syncjob& task, const apifunctions&, const std::string&, bool) override
    {
        started.push_back(task);
        return start_answer;
    }
    void stop(int task, const std::string& folder, bool remove) override
    {
        stopped.emplace_back(task, folder);
        if (remove)
            configurationmanager::get_instance()->delete_task(task);
    }
    std::optional<SyncDirection> ask_direction(const std::string& path, QWidget*, bool repair) override
    {
        asked.push_back(path);
        repairs.push_back(repair);
        return answer;
    }
    bool start_answer = true;
    std::optional<SyncDirection> answer = SyncDirectionNone;
    std::vector<syncjob> started;
    std::vector<std::pair<int, std::string>> stopped;
    std::vector<std::string> asked;
    std::vector<bool> repairs;
};

// The system folder chooser's answer.
class FixedFolderChooser : public folder_chooser
{
public:
    QString choose(QWidget*, const QString&, const QString&) override { return answer; }
    QString answer;
};

class LegacyPlatformTest : public apitest::PlatformTest
{
protected:
    LegacyPlatformTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        fontmanager::get_instance();
        apimanager::dispose();
        configurationmanager::dispose();
        databasesynchronisation::dispose();
        userconfig stored = signed_in_config();
        stored.helper = false;
        EXPECT_TRUE(databasesynchronisation::get_instance()->set_config(&stored));
        configurationmanager::dispose();
        apimanager::get_instance()->connect(stored, false);
        root = account.roots.front();
        // A company space root.
        platform.tree().set_flags(root, 2);
        settingservices::message_presenter_slot().install(messages);
        legacytasks::task_control_slot().install(control);
        set_folder_chooser(local_chooser);
    }
    ~LegacyPlatformTest() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        legacytasks::task_control_slot().install(nullptr);
        set_folder_chooser(nullptr);
        settingservices::reset();
        configurationmanager::dispose();
        apimanager::dispose();
        databasesynchronisation::dispose();
    }

    std::unique_ptr<QTimer> chooser_poll;

    std::uint64_t add(const std::string& name, std::uint64_t parent)
    {
        return platform.tree().add_folder(parent, name, account.id);
    }

    int add_task(const std::string& folder, long long remote)
    {
        syncjob job;
        job.local_folder = folder;
        job.remote_folder_id = remote;
        const int task = databasesynchronisation::get_instance()->addTask(job);
        EXPECT_GT(task, 0);
        configurationmanager::dispose();
        return task;
    }

    // Runs the event loop until the condition holds (at most 20 s).
    static bool wait_for(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    // The entry of a platform folder in the chooser's tree, or null.
    static FolderTreeItem* entry(QTreeWidget* tree, long long id)
    {
        std::function<FolderTreeItem*(QTreeWidgetItem*)> search =
            [&](QTreeWidgetItem* at) -> FolderTreeItem* {
            auto* item = dynamic_cast<FolderTreeItem*>(at);
            if (item != nullptr && item->is_folder && item->id == id)
                return item;
            for (int i = 0; i < at->childCount(); ++i)
                if (FolderTreeItem* found = search(at->child(i)))
                    return found;
            return nullptr;
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (FolderTreeItem* found = search(tree->topLevelItem(i)))
                return found;
        return nullptr;
    }

    // Once the remote chooser is open and idle with the folder listed, the
    // folder is selected and accepted. Looked at on each turn of the event
    // loop, never waited for inside it: the button may run a nested loop
    // before the chooser opens, which a wait here would hold. A chooser not
    // ready in time fails the test and every chooser then opened is closed.
    void accept_in_chooser(long long id)
    {
        chooser_poll = std::make_unique<QTimer>();
        chooser_poll->setInterval(20);
        QElapsedTimer started;
        started.start();
        QObject::connect(chooser_poll.get(), &QTimer::timeout, [this, id, started, failed = false]() mutable {
            auto* chooser = qobject_cast<ChooseRemoteFolderModal*>(QApplication::activeModalWidget());
            if (failed) {
                if (chooser != nullptr)
                    chooser->done(QDialog::Rejected);
                return;
            }
            if (chooser == nullptr || chooser->is_busy() || entry(chooser->folder_tree(), id) == nullptr) {
                if (started.elapsed() < 20000)
                    return;
                failed = true;
                ADD_FAILURE() << "the remote chooser did not list folder " << id
                              << (chooser == nullptr   ? " (not open)"
                                  : chooser->is_busy() ? " (busy)"
                                                       : "");
                if (chooser != nullptr)
                    chooser->done(QDialog::Rejected);
                return;
            }
            chooser_poll->stop();
            chooser->folder_tree()->clearSelection();
            entry(chooser->folder_tree(), id)->setSelected(true);
            chooser->acceptButton();
        });
        chooser_poll->start();
    }

    // A new task row filled through both choosers.
    void fill_row(TaskWidget* row, const std::string& local, long long remote)
    {
        local_chooser->answer = QString::fromStdString(local);
        row->bChooseLocalDir();
        accept_in_chooser(remote);
        row->bChooseRemoteDir();
    }

    // Saves the widget's picture as <name>.png where the pictures go; the
    // area given (widget coordinates) must show some text.
    static void save_picture(QWidget& widget, const QString& name, const QRect& drawn)
    {
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        QImage image(widget.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.drawImage(0, 0, widget.grab().toImage());
        }
        const QImage area = image.copy(drawn);
        bool dark = false;
        for (int y = 0; y < area.height() && !dark; ++y)
            for (int x = 0; x < area.width() && !dark; ++x)
                dark = qGray(area.pixel(x, y)) < 100;
        EXPECT_TRUE(dark) << "a blank picture";
        const QString folder = qEnvironmentVariable("RUVED_LEGACY_SETTINGS_OUT", QDir::currentPath());
        const QString out = QDir(folder).filePath(name + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(out, "PNG")) << out.toStdString();
    }

    static QString tr(const char* key) { return legacytext::text(key); }

    std::uint64_t root = 0;
    std::shared_ptr<RecordingMessages> messages = std::make_shared<RecordingMessages>();
    std::shared_ptr<RecordingTaskControl> control = std::make_shared<RecordingTaskControl>();
    std::shared_ptr<FixedFolderChooser> local_chooser = std::make_shared<FixedFolderChooser>();
};

} // namespace legacytest
