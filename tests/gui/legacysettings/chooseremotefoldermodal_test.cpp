// The remote folder chooser against the fake platform: the account's roots,
// lazy listings, folder creation and renaming, and leaving it.
#include "gui/legacysettings/chooseremotefoldermodal.h"
#include "gui/legacysettings/foldertreeitem.h"
#include "gui/legacysettings/foldertreewidget.h"
#include "gui/tolvanebutton.h"
#include "tests/gui/legacysettings/legacy_platform_fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <future>

namespace RUVED_UNITY_ID {

namespace {

using namespace legacytest;
using ruvedtest::FakeAccount;
using ruvedtest::FaultStep;

class RemoteChooser : public LegacyPlatformTest
{
protected:
    // Building the chooser already starts requests, so the tests get it once those have ended. The
    // wait is an EXPECT because ASSERT can't be used in a function that returns a value; after a
    // timeout the chooser is still handed back.
    std::unique_ptr<ChooseRemoteFolderModal> opened()
    {
        auto chooser =
            std::make_unique<ChooseRemoteFolderModal>(apimanager::get_instance()->get_api(), nullptr);
        EXPECT_TRUE(wait_for([&] { return !chooser->is_busy(); }));
        return chooser;
    }
    static TolvaneButton* button(QWidget& chooser, const char* name)
    {
        return chooser.findChild<TolvaneButton*>(QString::fromLatin1(name));
    }
    // Tests that click at row positions or examine drawn pixels need a window that is really on
    // screen and laid out.
    static bool show(ChooseRemoteFolderModal& chooser)
    {
        chooser.show();
        return QTest::qWaitForWindowExposed(&chooser);
    }
    // The account's root opened under its space, once listed; null when absent.
    FolderTreeItem* open_root(ChooseRemoteFolderModal& chooser)
    {
        FolderTreeItem* root_entry = entry(chooser.folder_tree(), static_cast<long long>(root));
        if (root_entry == nullptr)
            return nullptr;
        // The space is opened before the root, since a row under a collapsed parent has no visible
        // rectangle to click on. Expanding may start a listing, so the entry is returned after the
        // chooser is idle again, and a timeout gives null like a missing root.
        root_entry->parent()->setExpanded(true);
        root_entry->setExpanded(true);
        return wait_for([&] { return !chooser.is_busy(); }) ? root_entry : nullptr;
    }
    static QStringList top_level(QTreeWidget* tree)
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(0);
        return out;
    }
};

TEST_F(RemoteChooser, TheAccountsRootsAreListedUnderTheirSpaces)
{
    const auto projects = add("Projects", root);
    const auto mine = platform.tree().add_root(account.id, "Personal");
    platform.tree().set_flags(mine, 6);
    // The change is made on a copy and handed to the platform with update. This has to happen
    // before opened(), because the chooser asks for the account while it is being built.
    FakeAccount updated = account;
    updated.roots.push_back(mine);
    ASSERT_TRUE(platform.accounts().update(updated));
    auto chooser = opened();
    FolderTreeWidget* tree = chooser->folder_tree();
    EXPECT_EQ(top_level(tree), (QStringList{tr("TV_GUI_CORPORATE_SPACE"), QStringLiteral("Personal"),
                                            tr("TV_GUI_SHARED_SPACE")}));
    FolderTreeItem* company_root = entry(tree, static_cast<long long>(root));
    ASSERT_NE(company_root, nullptr);
    EXPECT_EQ(company_root->parent()->text(0), tr("TV_GUI_CORPORATE_SPACE"));
    EXPECT_TRUE(company_root->loaded);
    ASSERT_NE(entry(tree, static_cast<long long>(projects)), nullptr);
    // A listed sub-folder shows its loading entry until it is expanded.
    FolderTreeItem* listed = entry(tree, static_cast<long long>(projects));
    ASSERT_EQ(listed->childCount(), 1);
    EXPECT_EQ(listed->child(0)->text(0), tr("TV_GUI_LOADING_MSG"));
}

// Both ways out have to end the dialog with the same result. Each turn uses a new chooser, as the
// previous one has already finished.
TEST_F(RemoteChooser, CancelAndEscapeLeaveItWhenIdle)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "cancel");
        auto chooser = opened();
        EXPECT_TRUE(button(*chooser, "ChooseRemoteFolderModalCancelButton")->isEnabled());
        // exec() blocks in its own event loop, so the way out is queued beforehand and runs once
        // that loop turns. Capturing chooser by reference works because exec() returns before the
        // variable goes out of scope.
        QTimer::singleShot(0, [&] {
            if (escape)
                QTest::keyClick(chooser.get(), Qt::Key_Escape);
            else
                chooser->closeButton();
        });
        EXPECT_EQ(chooser->exec(), QDialog::Rejected);
    }
}

// The reply to the account request is held back, which keeps the chooser busy for as long as the
// test wants. During that time Cancel is disabled and Escape has to leave the request running;
// after the release Cancel is enabled again.
TEST_F(RemoteChooser, EscapeWaitsForTheRunningRequest)
{
    std::promise<void> release;
    // A shared_future can be copied into the lambda by value, while a plain future can only be
    // moved.
    std::shared_future<void> released = release.get_future().share();
    platform.script("GET", "/api/account", {FaultStep::held([released] { released.wait(); })});
    // Built directly instead of through opened(), which would wait for the very request that is
    // held here.
    ChooseRemoteFolderModal chooser(apimanager::get_instance()->get_api(), nullptr);
    EXPECT_TRUE(chooser.is_busy());
    EXPECT_FALSE(button(chooser, "ChooseRemoteFolderModalCancelButton")->isEnabled());
    QTest::keyClick(&chooser, Qt::Key_Escape);
    EXPECT_EQ(chooser.result(), 0);
    EXPECT_FALSE(chooser.isHidden() && chooser.result() == QDialog::Rejected && !chooser.is_busy());
    release.set_value();
    ASSERT_TRUE(wait_for([&] { return !chooser.is_busy(); }));
    EXPECT_TRUE(button(chooser, "ChooseRemoteFolderModalCancelButton")->isEnabled());
}

TEST_F(RemoteChooser, AcceptingGivesTheFoldersIdAndPath)
{
    const auto projects = add("Projects", root);
    const auto year = add("2024", projects);
    auto chooser = opened();
    FolderTreeWidget* tree = chooser->folder_tree();
    // The sub-folder has no entry until its parent has been listed, so the test expands Projects
    // and waits both for the chooser to be idle and for the entry to exist before selecting it.
    entry(tree, static_cast<long long>(projects))->setExpanded(true);
    ASSERT_TRUE(wait_for([&] { return !chooser->is_busy() && entry(tree, static_cast<long long>(year)); }));
    entry(tree, static_cast<long long>(year))->setSelected(true);
    EXPECT_TRUE(button(*chooser, "ChooseRemoteFolderModalAcceptButton")->isEnabled());
    chooser->acceptButton();
    long long id = 0;
    std::string path;
    chooser->get_selected_directory(id, path);
    EXPECT_EQ(id, static_cast<long long>(year));
    // The path begins with the translated title of the space, then the root's name, then the
    // folders, as in /space/root/Projects/2024. The space title is part of it although the id
    // belongs to the last folder alone.
    EXPECT_EQ(path, "/" + tr("TV_GUI_CORPORATE_SPACE").toStdString() + "/" +
                        platform.tree().node(root)->name + "/Projects/2024");
}

// The first folder takes the plain base name and the second, made in the same parent, gets " (1)"
// added. The first one is then renamed in place, once for each case, to see which names are kept.
TEST_F(RemoteChooser, CreatedFoldersGetTheNextFreeNameAndRefuseNamesTheEngineRefuses)
{
    add("Projects", root);
    auto chooser = opened();
    FolderTreeWidget* tree = chooser->folder_tree();
    FolderTreeItem* at = entry(tree, static_cast<long long>(root));
    at->setSelected(true);
    const QString base = tr("TV_GUI_MODAL_WINDOW_NEW_FOLDER");
    for (const QString& expected : {base, base + QStringLiteral(" (1)")}) {
        tree->clearSelection(); // the new folder was selected
        at->setSelected(true);
        // Checked before adding, so that a missing write permission shows up here and not as a
        // folder that failed to appear.
        ASSERT_TRUE(at->can_write);
        chooser->addButton();
        ASSERT_TRUE(wait_for([&] { return !chooser->is_busy(); }));
        ASSERT_TRUE(messages->all().empty()) << messages->all().back().toStdString();
        ASSERT_TRUE(platform.tree().child_named(root, expected.toStdString()).has_value())
            << expected.toStdString();
    }
    // The folder with the plain base name, not the one ending in " (1)", is used for renaming; its
    // entry has to be editable.
    const auto created = *platform.tree().child_named(root, base.toStdString());
    FolderTreeItem* made = entry(tree, static_cast<long long>(created));
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->editable);

    struct Case
    {
        const char* name;
        std::string typed;
        std::string stored;
        bool warned;
    };
    // The order matters, because all cases rename the same folder. The two refused names must
    // leave the base name in place, which the next case starts from, so the accepted name comes
    // last.
    const Case cases[] = {{"slash", "a/b", base.toStdString(), true},
                          {"dot dot", "..", base.toStdString(), true},
                          {"plain", "Renamed", "Renamed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Warnings add up over the cases, so each case compares with the count taken just before
        // it.
        const std::size_t before = messages->all().size();
        // Changing the text of an editable entry is handled as a rename. The test then compares
        // both the platform's name and the entry's text, since a refused name has to be put back
        // on screen too.
        made->setText(0, QString::fromStdString(c.typed));
        ASSERT_TRUE(wait_for([&] { return !chooser->is_busy(); }));
        EXPECT_EQ(platform.tree().node(created)->name, c.stored);
        EXPECT_EQ(made->text(0).toStdString(), c.stored);
        EXPECT_EQ(messages->all().size(), before + (c.warned ? 1 : 0));
    }
}

TEST_F(RemoteChooser, AListingErrorIsShownAndTheNextExpansionListsAgain)
{
    const auto projects = add("Projects", root);
    add("Inside", projects);
    auto chooser = opened();
    FolderTreeWidget* tree = chooser->folder_tree();
    FolderTreeItem* folder = entry(tree, static_cast<long long>(projects));
    // Scripted after opened(), so the 403 meets the expansion below and not one of the listings
    // made while the chooser starts.
    platform.script_statuses("GET", "/api/folder/{id}", {403});
    folder->setExpanded(true);
    ASSERT_TRUE(wait_for([&] { return !chooser->is_busy(); }));
    ASSERT_EQ(folder->childCount(), 1);
    EXPECT_EQ(folder->child(0)->text(0), tr("TV_GUI_MODAL_WINDOW_LISTING_ERROR"));
    // Expanding an entry that is already expanded signals nothing in Qt, so it is collapsed first
    // to ask for the listing again.
    folder->setExpanded(false);
    folder->setExpanded(true);
    // Waiting for loaded matters because the error entry also makes one child; the count alone
    // would not tell it from the listed folder Inside.
    ASSERT_TRUE(wait_for([&] { return !chooser->is_busy() && folder->loaded; }));
    ASSERT_EQ(folder->childCount(), 1);
    EXPECT_EQ(folder->child(0)->text(0), QStringLiteral("Inside"));
}

TEST_F(RemoteChooser, ARowTakesTheChosenFolder)
{
    const auto projects = add("Projects", root);
    TaskWidget row(nullptr, true, nullptr);
    // The spy has to be connected before the choice is made, or the signal would be missed.
    QSignalSpy chosen(&row, &TaskWidget::remoteDirectoryChosen);
    // Arranged before the call below, because the choice has been made by the time
    // bChooseRemoteDir returns. The row must then hold the folder's id and no longer point to a
    // chooser.
    accept_in_chooser(static_cast<long long>(projects));
    row.bChooseRemoteDir();
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(row.task().remoteId, static_cast<long long>(projects));
    EXPECT_EQ(row.remote_chooser(), nullptr);
}

// How much of a widget's own drawing differs from the white under it.
double coloured_share(QWidget* widget)
{
    // A pixel counts as coloured when its grey value is under 230 of 255, so white and very light
    // shades are left out.
    const QImage image = widget->grab().toImage();
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            coloured += qGray(image.pixel(x, y)) < 230 ? 1 : 0;
    // A null image gives 0 and avoids dividing by zero. The cast makes the division fractional: 30
    // of 100 pixels gives 0.3, where integers would give 0.
    return image.isNull() ? 0.0 : double(coloured) / (image.width() * image.height());
}

// Goes the whole way with mouse events, from opening the folder to pressing the accept button, so
// rows and buttons must be visible and react where they are drawn. The other accepting test calls
// acceptButton() directly.
TEST_F(RemoteChooser, FoldersAreChosenAndAcceptedThroughTheVisibleButtons)
{
    const auto projects = add("Projects", root);
    const auto year = add("2024", projects);
    add("archive", root);
    auto chooser = opened();
    ASSERT_TRUE(show(*chooser));
    TolvaneButton* accept = button(*chooser, "ChooseRemoteFolderModalAcceptButton");
    TolvaneButton* cancel = button(*chooser, "ChooseRemoteFolderModalCancelButton");
    // Both buttons stand out from the white dialog, with their images on top.
    EXPECT_GT(coloured_share(accept), 0.5);
    EXPECT_GT(coloured_share(cancel), 0.5);
    FolderTreeWidget* tree = chooser->folder_tree();
    FolderTreeItem* root_entry = open_root(*chooser);
    ASSERT_NE(root_entry, nullptr);
    FolderTreeItem* projects_entry = entry(tree, static_cast<long long>(projects));
    ASSERT_NE(projects_entry, nullptr);
    // The user opens a folder with a double click on its row.
    const QPoint name = tree->visualItemRect(projects_entry).center();
    // The first click makes this the view's pressed row, which Qt's item views expect before they
    // take a double click as meant for it. Events go to the viewport because visualItemRect uses
    // its coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, name);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, name);
    ASSERT_TRUE(wait_for([&] { return !chooser->is_busy() && entry(tree, static_cast<long long>(year)); }));
    EXPECT_TRUE(projects_entry->isExpanded());
    FolderTreeItem* year_entry = entry(tree, static_cast<long long>(year));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(year_entry).center());
    ASSERT_TRUE(year_entry->isSelected());
    // Selecting the folder is what has to leave the button enabled; a click on a disabled button
    // would do nothing and the dialog would stay open.
    ASSERT_TRUE(accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton, Qt::NoModifier, accept->rect().center());
    EXPECT_EQ(chooser->result(), QDialog::Accepted);
    long long id = 0;
    std::string path;
    chooser->get_selected_directory(id, path);
    EXPECT_EQ(id, static_cast<long long>(year));
}

TEST_F(RemoteChooser, RowsShowTheirImageArrowAndNameInOrder)
{
    for (const char* name : {"beta", "Alpha", "gamma"})
        add(name, root);
    auto chooser = opened();
    ASSERT_TRUE(show(*chooser));
    FolderTreeWidget* tree = chooser->folder_tree();
    FolderTreeItem* root_entry = open_root(*chooser);
    ASSERT_NE(root_entry, nullptr);
    QStringList names;
    for (int i = 0; i < root_entry->childCount(); ++i)
        names << root_entry->child(i)->text(0);
    EXPECT_EQ(names, (QStringList{"Alpha", "beta", "gamma"})) << "by name, whatever the case";
    // Lets pending layout and paint work finish before the picture is taken, so the row rectangles
    // fit the drawn pixels.
    QApplication::processEvents();
    const QImage drawn = tree->viewport()->grab().toImage();
    const QRect row = tree->visualItemRect(root_entry->child(0));
    // The right and bottom of a QRect are its last pixels, hence the <= in both loops. The lower
    // bound of 0 keeps x inside the image for an area that starts left of it.
    const auto coloured_in = [&](const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = std::max(0, area.left()); x <= area.right(); ++x)
                count += qGray(drawn.pixel(x, y)) < 230 ? 1 : 0;
        return count;
    };
    EXPECT_GT(coloured_in(QRect(row.left(), row.top(), 19, row.height())), 20) << "the folder image";
    // The arrow is drawn in the indentation just left of the row's rectangle. With a row starting
    // at 40 and an indentation of 20, the pixels from 20 to 39 are searched.
    EXPECT_GT(
        coloured_in(QRect(row.left() - tree->indentation(), row.top(), tree->indentation(), row.height())), 4)
        << "the arrow of a folder that can be opened";
}

// Saves a picture of an opened tree with a selected folder. The root is already listed when
// opened() returns, so Projects has an entry and can be expanded without waiting in between; the
// selection is made after the listing has ended.
TEST_F(RemoteChooser, Picture)
{
    const auto projects = add("Projects", root);
    add("2024", projects);
    add("Archive", root);
    add("photos", root);
    auto chooser = opened();
    FolderTreeItem* root_entry = entry(chooser->folder_tree(), static_cast<long long>(root));
    root_entry->parent()->setExpanded(true);
    root_entry->setExpanded(true);
    entry(chooser->folder_tree(), static_cast<long long>(projects))->setExpanded(true);
    ASSERT_TRUE(wait_for([&] { return !chooser->is_busy(); }));
    entry(chooser->folder_tree(), static_cast<long long>(projects))->setSelected(true);
    save_picture(*chooser, QStringLiteral("legacy-remote-chooser"), QRect(15, 40, 340, 230));
}

} // namespace

} // namespace RUVED_UNITY_ID
