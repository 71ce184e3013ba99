// The settings dialog's Folders page: Configure opens the first task's
// folder tree in a modal dialog, whose validation stores the task's
// selective-sync changes and closes it.
#include "gui/settings/settingcontroller.h"
#include "gui/settings/settingservices.h"
#include "gui/setup/setupproducts.h"
#include "storage/selectivesyncstore.h"
#include "tests/gui/setup/folderselection_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>

namespace RUVED_UNITY_ID {

namespace {

using namespace setuptest;

// Both tests start from a task with a cached folder tree, open the settings dialog, click
// configBtn and pick up the tree page in the separate window that then appears. They finish
// through the page's select or cancel button and read the outcome back with getSyncChanges for the
// same task. The constructor has to create the task and fill the folder selection slot before a
// test clicks; the destructor closes the windows before it resets the services.
class FolderSettingsTest : public FolderSelectionTest
{
protected:
    FolderSettingsTest()
    {
        task = task_with_cached_tree();
        // Comes after the task is created, so that a manager used while creating it does not carry
        // over into the test.
        configurationmanager::dispose();
        selectivesyncstore::install();
        settingservices::folder_selection_slot().install(std::make_shared<folder_selection_dialogs>());
    }
    ~FolderSettingsTest() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        // A widget released with deleteLater goes away only when its DeferredDelete event is
        // delivered. Sending it here destroys such widgets before the services are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settingservices::reset();
    }

    // The folder tree's page once its dialog is on screen.
    static TreeSelectionWidget* open_tree()
    {
        // Stays null if the wait runs out, so callers assert on the result before using it.
        TreeSelectionWidget* found = nullptr;
        wait_for([&found] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* page = top->findChild<TreeSelectionWidget*>())
                    if (top->isVisible())
                        found = page;
            return found != nullptr;
        });
        return found;
    }

    int task = 0;
};

TEST_F(FolderSettingsTest, ConfigureOpensTheTaskTreeModalAndValidationStoresItsChanges)
{
    SettingController* settings = SettingController::create(nullptr, SettingController::All, nullptr);
    ASSERT_NE(settings, nullptr);
    settings->openInDialog();
    auto* configure = settings->widget()->findChild<QPushButton*>(QStringLiteral("configBtn"));
    ASSERT_NE(configure, nullptr);
    ASSERT_TRUE(configure->isEnabled());
    // A directly connected slot runs inside click(), so a dialog run with exec() would keep the
    // test from reaching open_tree().
    configure->click();
    TreeSelectionWidget* page = open_tree();
    ASSERT_NE(page, nullptr);
    QPointer<QWidget> dialog = page->window();
    EXPECT_TRUE(dialog->isModal());
    ASSERT_TRUE(wait_for([&] { return page->itemCount() > 1; }));
    EXPECT_TRUE(listings().empty()) << "the tree is the task's folder cache";
    // Photos is synchronised, archive is not: checking archive is one change.
    const auto row_named = [page](const QString& name) -> ItemSelectionWidget* {
        // Looks the row up afresh on each call and gives null for an unknown name; the two
        // assertions below come first because the later calls dereference the result.
        for (ItemSelectionWidget* candidate : page->findChildren<ItemSelectionWidget*>())
            if (candidate->shownText() == name)
                return candidate;
        return nullptr;
    };
    ASSERT_NE(row_named("Photos"), nullptr);
    ASSERT_NE(row_named("archive"), nullptr);
    EXPECT_EQ(row_named("Photos")->getCheckState(), Qt::Checked);
    EXPECT_EQ(row_named("archive")->getCheckState(), Qt::Unchecked);
    row_named("archive")->checkBox()->click();
    QCoreApplication::processEvents();
    page->selectButton()->click();
    // The dialog may be hidden or already deleted. QPointer turns null on deletion, and testing
    // that first keeps isVisible() off a dead window.
    ASSERT_TRUE(wait_for([&] { return dialog.isNull() || !dialog->isVisible(); }));
    QList<SyncChange> stored;
    ASSERT_TRUE(databasesynchronisation::get_instance()->getSyncChanges(task, stored));
    // Photos was left as it was and adds nothing, so the one click on archive gives a size of 1.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.front().getTargetId(), static_cast<long long>(archive));
}

TEST_F(FolderSettingsTest, CancelClosesTheTreeWithoutChanges)
{
    SettingController* settings = SettingController::create(nullptr, SettingController::All, nullptr);
    ASSERT_NE(settings, nullptr);
    settings->openInDialog();
    settings->widget()->findChild<QPushButton*>(QStringLiteral("configBtn"))->click();
    TreeSelectionWidget* page = open_tree();
    ASSERT_NE(page, nullptr);
    QPointer<QWidget> dialog = page->window();
    page->cancelButton()->click();
    ASSERT_TRUE(wait_for([&] { return dialog.isNull() || !dialog->isVisible(); }));
    QList<SyncChange> stored;
    databasesynchronisation::get_instance()->getSyncChanges(task, stored);
    EXPECT_TRUE(stored.isEmpty());
}

} // namespace

} // namespace RUVED_UNITY_ID
