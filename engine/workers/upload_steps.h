#pragma once

#include "MiscClasses/apiresponse_code.h"

#include <string>

class apifunctions;
class worker_services;

// Steps of an upload shared by the pool worker and the synchronous transfer
// manager; each caller writes its own messages.
namespace upload_steps {

enum class outcome
{
    check_failed, // the normalisation check could not be made
    duplicate,    // the same name in another normalisation is synchronised already
    uploaded,     // on the platform, in both trees, badge Ok
    refused       // the block upload gave no file
};

// The normalisation check, then the block upload. Throws what the block
// upload throws. When refused, `failure` receives why (NoAnswer, ServerError...).
outcome by_blocks(const apifunctions& api, int task, const std::string& path, long long parent,
                  bool check_version, ApiResponse* failure = nullptr);

// Tells the error registry the platform's space or quota refused the file.
void report_quota(worker_services& services, const std::string& path, long long parent, int task);

} // namespace upload_steps
