#pragma once

#include "model/ignore_list_service.h"

#include <atomic>
#include <cstdint>

// The tree model's ignore entries, kept in the raw-event queue's ignore list.
class ignorelistbridge : public ignore_list_service
{
public:
    std::uint64_t add_ignore(int task, const std::string& path, change kind) override;
    void remove_ignore(std::uint64_t ticket) override;

    // Installs a bridge as the model's ignore-list service.
    static void install_for_model();

private:
    std::atomic<std::uint64_t> next_ticket_{1};
};
