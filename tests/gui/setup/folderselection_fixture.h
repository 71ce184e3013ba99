/*
 * Prepares the state that the folder selection tests share and gives them helpers that speak in
 * platform folder ids. The constructor builds the folders on the fake platform, but a folder gets
 * a node in the controller's tree only once it is listed. The helpers therefore go from the
 * platform id to the tree node and from there to the row on the page, and they run the event loop
 * until the listing has arrived. The shared managers are dropped both before and after each test,
 * because they would otherwise carry one test's home and account into the next.
 */
#pragma once

// The folder selection against the fake platform: a signed-in account with
// a few folders, the API manager connected to it, the configuration stored
// in a fake home.
#include "MiscClasses/internationalizationmanager.h"
#include "api/apimanager.h"
#include "gui/setup/folderselectioncontroller.h"
#include "gui/setup/itemselectionwidget.h"
#include "gui/setup/treeselectionwidget.h"
#include "resources/resources_init.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/api/api_fixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <tuple>

namespace setuptest {

class FolderSelectionTest : public apitest::PlatformTest
{
protected:
    FolderSelectionTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        // Instances left by an earlier test still belong to its home, so they go before the new
        // configuration is stored. The manager is connected only after that.
        apimanager::dispose();
        configurationmanager::dispose();
        databasesynchronisation::dispose();
        const userconfig stored = signed_in_config();
        EXPECT_TRUE(databasesynchronisation::get_instance()->set_config(&stored));
        configurationmanager::dispose();
        apimanager::get_instance()->connect(stored, false);
        root = account.roots.front();
        projects = add("Projects", root);
        alpha = add("Alpha", projects);
        beta = add("Beta", projects);
        deep = add("Deep", beta);
        archive = add("archive", root);
        photos = add("Photos", root);
    }
    // Runs before the base class takes down the platform and the home, so the managers are gone
    // while both still exist.
    ~FolderSelectionTest() override
    {
        configurationmanager::dispose();
        apimanager::dispose();
        databasesynchronisation::dispose();
    }

    // Adds the folder on the platform side only; a controller learns of it by listing the parent.
    std::uint64_t add(const std::string& name, std::uint64_t parent)
    {
        return platform.tree().add_folder(parent, name, account.id);
    }

    // A task on the platform's root whose folder cache holds Photos,
    // synchronised, and archive, not synchronised.
    int task_with_cached_tree()
    {
        syncjob job;
        job.local_folder = home.home() + "/Brindlecove";
        job.remote_folder_id = ROOT;
        auto* database = databasesynchronisation::get_instance();
        const int task = database->addTask(job);
        EXPECT_GT(task, 0);
        FolderInfoCustom tree;
        tree.id = ROOT;
        // Partial, because one of the two folders below is synchronised and the other is not.
        tree.sync_type = FolderInfoCustom::Partial;
        for (const auto& [id, name, type] : {std::tuple{photos, "Photos", FolderInfoCustom::Full},
                                             std::tuple{archive, "archive", FolderInfoCustom::NoSync}}) {
            auto* node = new FolderInfoCustom;
            node->id = static_cast<long long>(id);
            node->name = name;
            // Points to the local tree, so the nodes are good only until this function returns;
            // the task keeps what add_folder has stored.
            node->parent = &tree;
            node->parent_id = ROOT;
            node->sync_type = type;
            tree.folders.push_back(node);
        }
        EXPECT_TRUE(database->add_folder(&tree, task, false, true, false));
        return task;
    }

    // Runs the event loop until the condition holds (at most 20 s).
    static bool wait_for(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asks once more instead of reporting the timeout, so a condition met in the last round
        // still counts. It is evaluated many times and must have no side effects.
        return condition();
    }

    // The row of a platform folder (null before it is sent).
    ItemSelectionWidget* row(const FolderSelectionController& controller, std::uint64_t id) const
    {
        // Goes from the platform id to the node and from the node to the row. Null can mean either
        // that the folder has not been listed or that its row has not been sent yet.
        const FolderInfoCustom* node = apitest::find_folder(controller.tree(), static_cast<long long>(id));
        auto* page = qobject_cast<TreeSelectionWidget*>(controller.widget());
        return node == nullptr || page == nullptr ? nullptr : page->item(controller.getItemId(node));
    }

    // Opens a row and waits for its content (or its end of loading).
    bool open(const FolderSelectionController& controller, std::uint64_t id)
    {
        ItemSelectionWidget* shown = row(controller, id);
        if (shown == nullptr)
            return false;
        // The wait relies on the click marking the row as loading at once. A failed listing also
        // ends the loading and gives true, so callers must check the rows they expect.
        shown->expandButton()->click();
        return wait_for([shown] { return !shown->isLoading(); });
    }

    void click(const FolderSelectionController& controller, std::uint64_t id)
    {
        ItemSelectionWidget* shown = row(controller, id);
        // A fatal assertion leaves only this helper and not the test that called it.
        ASSERT_NE(shown, nullptr) << id;
        shown->checkBox()->click();
        QCoreApplication::processEvents();
    }

    std::uint64_t root = 0, projects = 0, alpha = 0, beta = 0, deep = 0, archive = 0, photos = 0;
};

} // namespace setuptest
