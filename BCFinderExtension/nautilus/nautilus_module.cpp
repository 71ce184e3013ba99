// The module Nautilus loads: one provider object that answers its emblem and
// menu questions through the extension's FinderSync.
#include "BCFinderExtension/FinderSync.h"
#include "BCFinderExtension/nautilus/glib_queue.h"
#include "BCFinderExtension/nautilus/nautilus_host.h"

#include <glib-object.h>

// The library's header declares the entry points without C linkage: declared
// here first, they keep the C names Nautilus looks up.
extern "C" {
void nautilus_module_initialize(GTypeModule* module);
void nautilus_module_shutdown(void);
void nautilus_module_list_types(const GType** types, int* num_types);
}

#include <nautilus-extension.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Destroyed in reverse order: the extension first, then the background
// queue (waiting for its running tasks), the main-loop queue, the host.
struct extension_state
{
    NautilusFinderHost host;
    GlibQueue main;
    ThreadTaskQueue global{4};
    std::shared_ptr<FinderSync> finder;
};

// Lives from initialize to shutdown and is shared by all provider objects; callbacks that use it
// test it first.
std::unique_ptr<extension_state> state;

// Gives an empty string when the file has no location or no local path, and callers then leave the
// file alone. Both the location and the C string belong to this function, so it releases them.
std::string path_of(NautilusFileInfo* file)
{
    GFile* const location = nautilus_file_info_get_location(file);
    if (!location)
        return std::string();
    char* const path = g_file_get_path(location);
    std::string out = path ? path : "";
    g_free(path);
    g_object_unref(location);
    return out;
}

// The tag and paths are stored when the menu is built, so a click acts on the files the menu was
// opened for, even if the host's selection has changed since.
struct chosen_action
{
    int tag;
    std::vector<std::string> paths;
};

// GLib calls this when the signal connection goes, which ties the action's lifetime to its menu
// item.
void free_action(gpointer data, GClosure*)
{
    delete static_cast<chosen_action*>(data);
}

void action_activated(NautilusMenuItem*, gpointer data)
{
    if (!state)
        return;
    // Copied, because the menu item and its data may be gone before the background task runs.
    const chosen_action action = *static_cast<chosen_action*>(data);
    // Sending waits for the program's answer: never on the main loop.
    std::weak_ptr<FinderSync> weak = state->finder;
    // The weak pointer lets a task that starts after the extension has gone do nothing.
    state->global.async([weak, action] {
        if (const std::shared_ptr<FinderSync> finder = weak.lock())
            finder->menuItemSelected(action.tag, action.paths);
    });
}

NautilusMenuItem* menu_item(const FinderMenuItem& entry, const std::vector<std::string>& selection,
                            const std::string& name)
{
    NautilusMenuItem* const item = nautilus_menu_item_new(
        name.c_str(), entry.title.c_str(), nullptr, entry.image.empty() ? nullptr : entry.image.c_str());
    g_object_set(item, "sensitive", entry.enabled ? TRUE : FALSE, nullptr);
    // An entry without a tag is shown but gets no handler, so choosing it does nothing.
    if (entry.tag)
        g_signal_connect_data(item, "activate", G_CALLBACK(action_activated),
                              new chosen_action{*entry.tag, selection}, free_action, GConnectFlags(0));
    return item;
}

} // namespace

// GObject must be the first member, since GLib casts between the two. The provider holds no state
// of its own.
typedef struct
{
    GObject parent;
} BrindlecoveProvider;

typedef struct
{
    GObjectClass parent_class;
} BrindlecoveProviderClass;

static void brindlecove_info_init(NautilusInfoProviderInterface* iface);
static void brindlecove_menu_init(NautilusMenuProviderInterface* iface);

// A dynamic type belongs to the loaded module and has to be registered through it before use. The
// macro refers to the init, class init and class finalize functions by name, so they must exist
// even when empty.
G_DEFINE_DYNAMIC_TYPE_EXTENDED(BrindlecoveProvider, brindlecove_provider, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_INFO_PROVIDER,
                                                             brindlecove_info_init)
                                   G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_MENU_PROVIDER,
                                                                 brindlecove_menu_init))

static void brindlecove_provider_init(BrindlecoveProvider*) {}

static void brindlecove_provider_class_init(BrindlecoveProviderClass*) {}

static void brindlecove_provider_class_finalize(BrindlecoveProviderClass*) {}

static NautilusOperationResult update_file_info(NautilusInfoProvider*, NautilusFileInfo* file, GClosure*,
                                                NautilusOperationHandle**)
{
    const std::string path = path_of(file);
    // Files outside the monitored folders get neither an emblem nor a background request.
    if (!state || path.empty() || !state->host.monitors(path))
        return NAUTILUS_OPERATION_COMPLETE;
    // The emblem known now is shown at once; the program is asked in the
    // background and a changed badge makes Nautilus ask again.
    state->host.fileShown(path, file);
    std::weak_ptr<FinderSync> weak = state->finder;
    state->global.async([weak, path] {
        if (const std::shared_ptr<FinderSync> finder = weak.lock())
            finder->requestBadgeIdentifierForURL(path);
    });
    return NAUTILUS_OPERATION_COMPLETE;
}

// Nothing to cancel: update_file_info() completes before it returns and hands out no operation
// handle.
static void cancel_update(NautilusInfoProvider*, NautilusOperationHandle*) {}

// Builds the context menu for the selected files; null means no entries. The list and the items in
// it pass to the caller.
static GList* get_file_items(NautilusMenuProvider*, GList* files)
{
    if (!state || !files)
        return nullptr;
    std::vector<std::string> selection;
    for (GList* node = files; node; node = node->next) {
        const std::string path = path_of(NAUTILUS_FILE_INFO(node->data));
        // One file without a local path drops the whole menu, so an action is never offered for
        // only part of the selection.
        if (path.empty())
            return nullptr;
        selection.push_back(path);
    }
    // Set before the menu is asked for, so that selectedItemURLs() already answers with these
    // files while it is built.
    state->host.select(selection);
    const std::optional<FinderMenu> menu =
        state->finder->menuForMenuKind(FinderMenuKind::contextualMenuForItems);
    if (!menu)
        return nullptr;
    GList* items = nullptr;
    // Shared by top-level and untagged entries to keep their names apart: "top0", then an untagged
    // child "item1", then "top2". A child with tag 5 is named "action5" and uses no number.
    int index = 0;
    for (const FinderMenuItem& top : menu->items) {
        NautilusMenuItem* const item =
            menu_item(top, selection, "Brindlecove::top" + std::to_string(index++));
        if (!top.submenu.empty()) {
            NautilusMenu* const submenu = nautilus_menu_new();
            for (const FinderMenuItem& entry : top.submenu) {
                // Nautilus menus draw no separators.
                if (entry.separator)
                    continue;
                NautilusMenuItem* const child =
                    menu_item(entry, selection,
                              entry.tag ? "Brindlecove::action" + std::to_string(*entry.tag)
                                        : "Brindlecove::item" + std::to_string(index++));
                nautilus_menu_append_item(submenu, child);
                // The submenu took its own reference when the item was appended, so this one is
                // released.
                g_object_unref(child);
            }
            nautilus_menu_item_set_submenu(item, submenu);
            g_object_unref(submenu);
        }
        // No unref here: the reference goes to the caller with the list.
        items = g_list_append(items, item);
    }
    return items;
}

static GList* get_background_items(NautilusMenuProvider*, NautilusFileInfo*)
{
    return nullptr;
}

static void brindlecove_info_init(NautilusInfoProviderInterface* iface)
{
    iface->update_file_info = update_file_info;
    iface->cancel_update = cancel_update;
}

static void brindlecove_menu_init(NautilusMenuProviderInterface* iface)
{
    iface->get_file_items = get_file_items;
    iface->get_background_items = get_background_items;
}

extern "C" {

__attribute__((visibility("default"))) void nautilus_module_initialize(GTypeModule* module)
{
    brindlecove_provider_register_type(module);
    // The state must be complete before create(), which is handed its host and both queues.
    state = std::make_unique<extension_state>();
    state->finder = FinderSync::create(state->host, state->main, state->global);
}

__attribute__((visibility("default"))) void nautilus_module_shutdown(void)
{
    // A running task may hold the last reference to the finder. The background queue joins its
    // threads before the main-loop queue and the host are destroyed, so both outlive such a task.
    state.reset();
}

__attribute__((visibility("default"))) void nautilus_module_list_types(const GType** types, int* num_types)
{
    // Static, because the caller reads the array after this function has returned.
    static GType list[1];
    list[0] = brindlecove_provider_get_type();
    *types = list;
    *num_types = 1;
}
}
