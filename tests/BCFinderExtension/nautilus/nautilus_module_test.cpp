// The Nautilus module loaded as Nautilus loads it (GModule, its three entry
// points, the types it lists), fed file infos of the test's own, against the
// program's real side of the channel.
// GLib's headers first: Qt's keyword macros would rewrite them.
#include <gmodule.h>
#include <nautilus-extension.h>

#include "tests/ipc/appgroup_fixture.h"

#include <atomic>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// A file as Nautilus shows it: its place, and what extensions added to it.
struct TestFileInfo
{
    // Has to be the first member: GObject treats a pointer to the instance as a pointer to its
    // parent.
    GObject parent;
    // The object's own copy, freed in finalize.
    char* path;
    // Never set, so it keeps the zero of a fresh instance and each file counts as not a directory.
    gboolean directory;
    // This member and the two after it are pointers because GObject hands out zeroed memory and
    // runs no C++ constructors. They are created in test_file_info_init and deleted in finalize.
    std::mutex* mutex;
    std::vector<std::string>* emblems;
    // Serves as a change counter: shownUntil asks the module again whenever it has moved.
    std::atomic<int>* invalidated;
};

struct TestFileInfoClass
{
    GObjectClass parent_class;
};

// Declared ahead because the type macro below refers to it.
void test_file_info_iface_init(NautilusFileInfoInterface* iface);

// Generates test_file_info_get_type and the parent class pointer, and expects functions named
// test_file_info_init and test_file_info_class_init, so those names cannot change on their own.
G_DEFINE_TYPE_WITH_CODE(TestFileInfo, test_file_info, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(NAUTILUS_TYPE_FILE_INFO, test_file_info_iface_init))

void test_file_info_finalize(GObject* object)
{
    auto* const self = reinterpret_cast<TestFileInfo*>(object);
    g_free(self->path);
    delete self->mutex;
    delete self->emblems;
    delete self->invalidated;
    // Chaining up comes last, once the fields of this type are released.
    G_OBJECT_CLASS(test_file_info_parent_class)->finalize(object);
}

void test_file_info_class_init(TestFileInfoClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = test_file_info_finalize;
}

// Runs inside g_object_new, before the caller sees the object; the path is still null then and is
// filled in by shown_file.
void test_file_info_init(TestFileInfo* self)
{
    self->mutex = new std::mutex;
    self->emblems = new std::vector<std::string>;
    self->invalidated = new std::atomic<int>(0);
}

TestFileInfo* as_test(NautilusFileInfo* file)
{
    // A plain cast is enough, because a GObject interface pointer has the same address as the
    // instance.
    return reinterpret_cast<TestFileInfo*>(file);
}

void test_file_info_iface_init(NautilusFileInfoInterface* iface)
{
    // The caller receives a new GFile and has to release it.
    iface->get_location = [](NautilusFileInfo* file) { return g_file_new_for_path(as_test(file)->path); };
    iface->get_uri = [](NautilusFileInfo* file) {
        return g_filename_to_uri(as_test(file)->path, nullptr, nullptr);
    };
    iface->is_directory = [](NautilusFileInfo* file) { return as_test(file)->directory; };
    iface->add_emblem = [](NautilusFileInfo* file, const char* name) {
        // The test reads the same list in shownUntil and describe, under the same mutex.
        std::lock_guard<std::mutex> guard(*as_test(file)->mutex);
        as_test(file)->emblems->push_back(name);
    };
    // Only counts. Nautilus would ask for the file's info again at this point; here shownUntil
    // does so when it sees the new count.
    iface->invalidate_extension_info = [](NautilusFileInfo* file) { ++*as_test(file)->invalidated; };
}

struct file_info_deleter
{
    // Gives up the test's own reference; the object lives on if the module still holds one.
    void operator()(TestFileInfo* file) const { g_object_unref(file); }
};
using file_info = std::unique_ptr<TestFileInfo, file_info_deleter>;

// The reference from g_object_new passes to the returned pointer, so callers release nothing by
// hand.
file_info shown_file(const std::string& path)
{
    TestFileInfo* const file = static_cast<TestFileInfo*>(g_object_new(test_file_info_get_type(), nullptr));
    file->path = g_strdup(path.c_str());
    return file_info(file);
}

// Nautilus's side of loading: a type module whose load opens the module and
// calls its entry points.
struct ModuleLoader
{
    GTypeModule parent;
};

struct ModuleLoaderClass
{
    GTypeModuleClass parent_class;
};

// GTypeModule is abstract, so a type of the test's own has to supply its load and unload.
G_DEFINE_TYPE(ModuleLoader, module_loader, G_TYPE_TYPE_MODULE)

GModule* opened = nullptr;
// The three entry points stay null until the module is opened, which is why TearDown tests
// `shutdown` before calling it.
void (*initialize)(GTypeModule*) = nullptr;
void (*list_types)(const GType**, int*) = nullptr;
void (*shutdown)() = nullptr;
std::vector<GType> listed;

// Called by g_type_module_use when the use count leaves zero. A module that does not open, or
// lacks one of its entry points, gives FALSE, and the assertion in SetUp then ends the case.
gboolean module_loader_load(GTypeModule* module)
{
    if (!opened) {
        // Local binding keeps the module's symbols out of the test program's own.
        opened = g_module_open(RUVED_NAUTILUS_MODULE, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
        if (!opened ||
            !g_module_symbol(opened, "nautilus_module_initialize",
                             reinterpret_cast<gpointer*>(&initialize)) ||
            !g_module_symbol(opened, "nautilus_module_list_types",
                             reinterpret_cast<gpointer*>(&list_types)) ||
            !g_module_symbol(opened, "nautilus_module_shutdown", reinterpret_cast<gpointer*>(&shutdown)))
            return FALSE;
    }
    // Goes before list_types: the module registers its types against this GTypeModule, and only
    // then has type ids to list.
    initialize(module);
    const GType* types = nullptr;
    int count = 0;
    list_types(&types, &count);
    // Copied, because the array belongs to the module.
    listed.assign(types, types + count);
    return TRUE;
}

// Nothing to undo: SetUp's use of the loader is never given back, so the count does not return to
// zero and the module stays loaded.
void module_loader_unload(GTypeModule*) {}

void module_loader_class_init(ModuleLoaderClass* klass)
{
    G_TYPE_MODULE_CLASS(klass)->load = module_loader_load;
    G_TYPE_MODULE_CLASS(klass)->unload = module_loader_unload;
}

void module_loader_init(ModuleLoader*) {}

class NautilusModuleTest : public appgrouptest::AppGroupTest
{
protected:
    void SetUp() override
    {
        AppGroupTest::SetUp();
        // The program's side runs before the module is loaded, so the module finds it from its
        // first request.
        start(jobs());
        // As in Nautilus, once per process: each case runs in a process of
        // its own, with its own home, container and program.
        ASSERT_EQ(loader, nullptr);
        loader = static_cast<GTypeModule*>(g_object_new(module_loader_get_type(), nullptr));
        // Runs module_loader_load, which fills `listed` for the next two lines.
        ASSERT_TRUE(g_type_module_use(loader));
        ASSERT_EQ(listed.size(), 1u);
        provider = g_object_new(listed.front(), nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there may be no provider and no module.
        if (provider)
            g_object_unref(provider);
        // Its threads and queues end before the program side goes.
        if (shutdown)
            shutdown();
        AppGroupTest::TearDown();
    }

    void spin()
    {
        // No main loop runs in the test, so work queued on the default context happens only here.
        // The calls do not block and stop once nothing is ready.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // Nautilus asks for a file's extension info, and again each time the
    // module invalidates it, until `holds`.
    template <typename F> bool shownUntil(TestFileInfo* file, F holds, std::chrono::seconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        // The counter starts at 0, so -1 makes the first pass ask in any case.
        int seen = -1;
        while (std::chrono::steady_clock::now() < end) {
            spin();
            if (*file->invalidated != seen) {
                // Noted before asking, so an invalidation that arrives during the update still
                // differs from `seen` and leads to another pass.
                seen = *file->invalidated;
                {
                    std::lock_guard<std::mutex> guard(*file->mutex);
                    // The module adds its emblems afresh on each update. Without clearing, a badge
                    // that changed would stand beside the old one, and `shows` accepts exactly
                    // one.
                    file->emblems->clear();
                }
                // A callback that does nothing; the plus sign turns the lambda into the function
                // pointer G_CALLBACK needs.
                GClosure* const done = g_cclosure_new(G_CALLBACK(+[] {}), nullptr, nullptr);
                NautilusOperationHandle* handle = nullptr;
                // The module has to answer at once and never leave the request pending, so the
                // closure and the handle stay unused.
                EXPECT_EQ(nautilus_info_provider_update_file_info(NAUTILUS_INFO_PROVIDER(provider),
                                                                  NAUTILUS_FILE_INFO(file), done, &handle),
                          NAUTILUS_OPERATION_COMPLETE);
                // Drops the closure's floating reference, which frees it unless the module took
                // one of its own.
                g_closure_sink(done);
            }
            {
                std::lock_guard<std::mutex> guard(*file->mutex);
                // Tested on each pass, not only after an update, so emblems added between updates
                // count too.
                if (holds(*file->emblems))
                    return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    static std::string describe(TestFileInfo* file)
    {
        // Takes the lock itself, so it must not be called with the file's mutex held. Its text is
        // built only when an expectation fails.
        std::lock_guard<std::mutex> guard(*file->mutex);
        std::string out = std::string(file->path) + ": invalidated " +
                          std::to_string(file->invalidated->load()) + " times, emblems:";
        for (const std::string& emblem : *file->emblems)
            out += " " + emblem;
        return out;
    }
    static bool shows(const std::vector<std::string>& emblems, const std::string& emblem)
    {
        // The emblem must be the only one; a leftover from an earlier state fails.
        return emblems == std::vector<std::string>{emblem};
    }

    // Outlives the case because a GTypeModule, once used, has to stay for as long as its types are
    // registered.
    static GTypeModule* loader;
    gpointer provider = nullptr;
};

GTypeModule* NautilusModuleTest::loader = nullptr;

TEST_F(NautilusModuleTest, ListsOneProviderOfEmblemsAndMenus)
{
    EXPECT_TRUE(NAUTILUS_IS_INFO_PROVIDER(provider));
    EXPECT_TRUE(NAUTILUS_IS_MENU_PROVIDER(provider));
}

TEST_F(NautilusModuleTest, SyncedFilesShowTheirBadgeAsAnEmblemAndOthersNone)
{
    // Three files of one folder in three states. Each emblem is the badge's name with
    // "brindlecove-" in front.
    const file_info doc = shown_file(task1 + "/doc.txt");
    EXPECT_TRUE(shownUntil(doc.get(), [](const std::vector<std::string>& e) {
        return shows(e, "brindlecove-setChecked");
    })) << describe(doc.get());
    const file_info other = shown_file(task1 + "/other.txt");
    EXPECT_TRUE(shownUntil(other.get(), [](const std::vector<std::string>& e) {
        return shows(e, "brindlecove-setUserLocked");
    })) << describe(other.get());
    const file_info mine = shown_file(task1 + "/mine.txt");
    EXPECT_TRUE(shownUntil(mine.get(), [](const std::vector<std::string>& e) {
        return shows(e, "brindlecove-setLocked");
    })) << describe(mine.get());
    // Outside the synced folder the module adds nothing and asks nothing.
    const file_info secret = shown_file(outside + "/secret.txt");
    // Uses up the full two seconds, since only the passing of time can show that no emblem comes.
    EXPECT_FALSE(shownUntil(
        secret.get(), [](const std::vector<std::string>& e) { return !e.empty(); }, 2s));
    // An answer arriving late would have invalidated the file, so a count of zero also rules out a
    // request on its way.
    EXPECT_EQ(secret->invalidated->load(), 0);
}

TEST_F(NautilusModuleTest, ContextMenuActionReachesTheProgramAndTheEmblemFollows)
{
    const file_info doc = shown_file(task1 + "/doc.txt");
    ASSERT_TRUE(shownUntil(doc.get(), [](const std::vector<std::string>& e) {
        return shows(e, "brindlecove-setChecked");
    })) << describe(doc.get());
    // The list borrows the file without taking a reference, so it is later freed with g_list_free
    // alone.
    GList* const files = g_list_append(nullptr, doc.get());
    GList* items = nullptr;
    // The first request may only start the fetch ("Loading…").
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Releases the items of the previous attempt; on the first pass the list is null, which is
        // an empty list to GLib.
        g_list_free_full(items, g_object_unref);
        items = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), files);
        // Stays true when there are no items, no submenu, or no entry whose name begins with
        // "Brindlecove::action". Twenty attempts 100 ms apart give the fetch about two seconds.
        bool loading = true;
        if (items) {
            NautilusMenu* submenu = nullptr;
            // g_object_get returns a new reference, and for the name below a new string; both are
            // released within the pass.
            g_object_get(items->data, "menu", &submenu, nullptr);
            GList* const entries = submenu ? nautilus_menu_get_items(submenu) : nullptr;
            for (GList* node = entries; node; node = node->next) {
                char* name = nullptr;
                g_object_get(node->data, "name", &name, nullptr);
                loading = loading && std::string(name).rfind("Brindlecove::action", 0) != 0;
                g_free(name);
            }
            nautilus_menu_item_list_free(entries);
            if (submenu)
                g_object_unref(submenu);
        }
        if (!loading)
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(g_list_length(items), 1u);
    char* label = nullptr;
    g_object_get(items->data, "label", &label, nullptr);
    EXPECT_STREQ(label, "Brindlecove");
    g_free(label);

    NautilusMenu* submenu = nullptr;
    // Fetched again, because the loop released its own reference to the submenu.
    g_object_get(items->data, "menu", &submenu, nullptr);
    ASSERT_NE(submenu, nullptr);
    GList* const entries = nautilus_menu_get_items(submenu);
    NautilusMenuItem* lock = nullptr;
    for (GList* node = entries; node; node = node->next) {
        char* name = nullptr;
        g_object_get(node->data, "name", &name, nullptr);
        // Compared whole, since a prefix test would also accept a name such as
        // "Brindlecove::action10".
        if (std::string(name) == "Brindlecove::action1")
            lock = NAUTILUS_MENU_ITEM(node->data);
        g_free(name);
    }
    ASSERT_NE(lock, nullptr) << "no lock entry for a synced unlocked file";
    // `lock` is borrowed from `entries`, so it has to be activated before that list is freed.
    nautilus_menu_item_activate(lock);
    nautilus_menu_item_list_free(entries);
    g_object_unref(submenu);
    g_list_free_full(items, g_object_unref);
    g_list_free(files);

    // The action reaches the program on its own time; up to 200 waits of 20 ms give it four
    // seconds.
    for (int i = 0; i < 200 && actions->seen().empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(actions->seen(), std::vector<std::string>{"1 file lock " + task1 + "/doc.txt"});
    // The file showed setChecked before, so this passes only once the module reports the new
    // state.
    EXPECT_TRUE(shownUntil(doc.get(), [](const std::vector<std::string>& e) {
        return shows(e, "brindlecove-setLocked");
    })) << describe(doc.get());
}

} // namespace
