#pragma once

#include <cstdint>
#include <string>

class rawremoteevent;

// A new raw remote event with these fields; the caller owns it.
rawremoteevent* make_remote_event(int type, std::uint64_t event_id, std::int64_t target_id,
                                  std::int64_t parent_id, int task_id,
                                  const std::string& author = std::string());
