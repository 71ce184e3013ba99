/*
 * Plugs the file-manager refresher client into the slot that supplies refreshers: installing
 * stores a factory, and each call of it returns a new adapter owning its own client. The adapter
 * filters single paths and forwards the other calls unchanged.
 */
#include "ipc/staterefresher.h"

#include "ipc/FileExplorerRefresher.h"
#include "model/state_services.h"

namespace {

class refresher_adapter : public explorer_refresher
{
public:
    void notify_os_of_changes(std::string const& path) override
    {
        // One line per path: a control character would end or garble it.
        if (refresher_line_safe(path))
            refresher_.notify_os_of_changes(path);
    }
    void notify_os_of_changes() override { refresher_.notify_os_of_changes(); }
    void dispose() override { refresher_.dispose(); }

private:
    FileExplorerRefresher refresher_;
};

} // namespace

bool refresher_line_safe(std::string const& path)
{
    for (const char c : path) {
        // As a signed char, a UTF-8 byte such as 0xC3 would be -61 and fail the test below 0x20;
        // unsigned, it passes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

void install_state_refresher()
{
    explorer_refresher::maker_slot().install(std::make_shared<const explorer_refresher::maker>(
        [] { return std::make_unique<refresher_adapter>(); }));
}
