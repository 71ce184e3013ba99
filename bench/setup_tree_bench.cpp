// The setup's folder tree on an account of 20,000 folders, on the offscreen
// platform: the time to show the first level after the page is shown, to
// open the account's space (100 folders) and to open a folder of 2,000
// children, each next to the time the fake platform's listing of the same
// request takes in the same run (the client waits for it meanwhile).
#include "api/apimanager.h"
#include "gui/setup/folderselectioncontroller.h"
#include "gui/setup/itemselectionwidget.h"
#include "gui/setup/treeselectionwidget.h"
#include "resources/resources_init.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/fake_platform_client.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/fake_platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace ruvedtest;

namespace {

// Milliseconds until the condition holds while the event loop runs, or -1.
double until(const std::function<bool()>& condition)
{
    // The condition is tested before any event is handled, so one that already holds returns
    // almost at once. The wait gives up after ten minutes.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 600000)
            return -1;
        // Lets the page's own work run on this thread for up to 5 ms between two tests; a plain
        // sleep would leave its events waiting and the condition would not change.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The time covers the request and the building of the tree. Counting the folders and freeing the
// tree come after the clock has been read. The count is 0 when no tree came back.
double listing_ms(const apifunctions& api, long long id, int depth, std::size_t& folders)
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<FolderInfoCustom> tree(api.get_folder_infos(id, depth, apifunctions::Complete).first);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    folders = tree ? tree->folders.size() : 0;
    return ms;
}

// Searches the controller's tree depth first for the id, then asks the page for the row of the
// node found. It gives null while the node is not in the tree, so it can be polled as a condition
// of until().
ItemSelectionWidget* row_of(const FolderSelectionController& controller, long long id)
{
    std::function<const FolderInfoCustom*(const FolderInfoCustom*)> find = [&](const FolderInfoCustom* f) {
        // A null tree, as before the first level has arrived, ends the search here too.
        if (f == nullptr || f->id == id)
            return f;
        for (const FolderInfoCustom* sub : f->folders)
            if (const FolderInfoCustom* found = find(sub))
                return found;
        // The lambda's return type is deduced, so each return must have the same type; a bare
        // nullptr would not compile.
        return static_cast<const FolderInfoCustom*>(nullptr);
    };
    const FolderInfoCustom* node = find(controller.tree());
    auto* page = qobject_cast<TreeSelectionWidget*>(controller.widget());
    return node == nullptr ? nullptr : page->item(controller.getItemId(node));
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication is made, since that is when Qt chooses its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    init_ruved_resources();
    const long wanted = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    const long big_children = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 2000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const long branches = 100;

    FakeHome home;
    FakePlatform platform;
    FakeAccount account_wanted;
    account_wanted.login = "bench";
    account_wanted.password = "bench pass";
    FakePlatformClient client = sign_in_new_account(platform, account_wanted);
    const FakeAccount& account = client.account;
    const std::uint64_t space = account.roots.front();

    // The space holds `branches` folders and "big" with its children; the
    // other folders are spread below the branches.
    std::vector<BulkNode> nodes;
    // Positions in `nodes`, not platform ids: the branches get their ids only when the whole list
    // is added.
    std::vector<long long> branch_entries;
    BulkNode big;
    big.parent = space;
    big.name = "big";
    nodes.push_back(big);
    for (long i = 0; i < big_children; ++i) {
        BulkNode child;
        // Entry 0 is "big", pushed first. `parent` names a folder that already exists on the
        // platform, `parent_entry` an earlier entry of this list.
        child.parent_entry = 0;
        child.name = "child-" + std::to_string(i);
        nodes.push_back(child);
    }
    // The total includes "big" and its children. With the defaults 2,001 entries are there already
    // and 17,999 follow: 100 branches, then 17,899 folders below them. The space itself then holds
    // 101 folders.
    for (long i = 0; static_cast<long>(nodes.size()) < wanted; ++i) {
        BulkNode folder;
        if (i < branches) {
            folder.parent = space;
            branch_entries.push_back(static_cast<long long>(nodes.size()));
        } else {
            // Reached only once all the branches exist. The folders are dealt out in turn: number
            // 257 goes below branch 57.
            folder.parent_entry = branch_entries[static_cast<std::size_t>(i % branches)];
        }
        folder.name = "folder-" + std::to_string(i);
        nodes.push_back(folder);
    }
    const std::vector<std::uint64_t> ids = platform.tree().add_bulk(nodes, account.id);
    // An id of 0 marks an entry that was not added; the figures would then be for a smaller tree,
    // so the run ends.
    if (std::count(ids.begin(), ids.end(), 0u) != 0)
        return 1;
    // The ids come back in the order of the entries, so the first one belongs to "big".
    const long long big_id = static_cast<long long>(ids.front());
    std::printf("fake tree: %zu folders in the account's space, \"big\" holds %ld\n", nodes.size(),
                big_children);

    userconfig config;
    config.apiHost = platform.host();
    config.port = platform.port();
    config.useSsl = platform.tls();
    config.accountid = account.id;
    config.username = account.login;
    config.access_token = client.token;
    databasesynchronisation::get_instance()->set_config(&config);
    apimanager::get_instance()->connect(config, false);
    const apifunctions api = apimanager::get_instance()->get_api();

    double list_root = 1e9, list_space = 1e9, list_big = 1e9, show = 1e9, open_space = 1e9, open_big = 1e9;
    std::size_t root_count = 0, space_count = 0, big_count = 0;
    for (int round = 0; round < rounds; ++round) {
        // The three listings are repeated in each round beside the page's own steps, so both
        // columns are the best of the same number of tries under the same load.
        list_root = std::min(list_root, listing_ms(api, ROOT, 0, root_count));
        list_space = std::min(list_space, listing_ms(api, static_cast<long long>(space), 1, space_count));
        list_big = std::min(list_big, listing_ms(api, big_id, 1, big_count));

        // Each round has its own controller and page, so nothing opened in an earlier round is
        // already there.
        FolderSelectionController controller(0);
        QWidget* page = controller.widget();
        page->resize(646, 556);
        QElapsedTimer shown;
        shown.start();
        page->show();
        const double first =
            until([&] { return row_of(controller, static_cast<long long>(space)) != nullptr; });
        show = std::min(show, first);
        ItemSelectionWidget* space_row = row_of(controller, static_cast<long long>(space));
        space_row->expandButton()->click();
        // Waits for both: the row has stopped loading and the row of "big" can be found, as the
        // next step clicks on it.
        const double opened =
            until([&] { return !space_row->isLoading() && row_of(controller, big_id) != nullptr; });
        open_space = std::min(open_space, opened);
        ItemSelectionWidget* big_row = row_of(controller, big_id);
        QElapsedTimer timer;
        // Started before the click, unlike the wait for the space, so the work done in the click
        // itself counts. It runs on past the wait to take in the layout and painting below.
        timer.start();
        big_row->expandButton()->click();
        // One row per child is needed before the folder counts as open. The time returned is not
        // used, as the timer above covers the whole step.
        until([&] { return big_row->childRows().size() >= static_cast<int>(big_children); });
        // The rows laid out and painted once.
        QCoreApplication::processEvents();
        // Draws the page into a pixmap, which forces the painting even though the offscreen
        // platform shows no window.
        page->grab();
        open_big = std::min(open_big, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // Deleted while its controller still exists and after the time was taken, so the cost of
        // removing the rows is not counted.
        delete page;
    }
    std::printf("best of %d rounds (ms)\n", rounds);
    std::printf("  first level shown        %9.1f   platform listing of the root (%zu folders)      %9.1f\n",
                show, root_count, list_root);
    std::printf("  account space opened     %9.1f   platform listing of the space, depth 1 (%zu)    %9.1f\n",
                open_space, space_count, list_space);
    std::printf("  folder of %ld opened   %9.1f   platform listing of that folder, depth 1 (%zu)  %9.1f\n",
                big_children, open_big, big_count, list_big);
    return 0;
}
