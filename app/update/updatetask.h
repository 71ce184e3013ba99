#pragma once

#include "MiscClasses/crontask.h"
#include "api/updateconfig.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <memory>
#include <string>

class http_client;
class userconfig;
struct http_response;

// The self-update: asks the update server for a newer version, downloads its
// package into the updates folder, checks its MD5 against the server's and
// its Ed25519 signature against the key of the settings, unpacks it inside
// the updates folder and hands it to the update launch. A package that fails
// a check is deleted and reported, and the program goes on. Run by the cron
// thread every 180 minutes and once by the start-up thread.
class updatetask : public crontask
{
public:
    updatetask(boost::posix_time::time_duration period, unsigned count);
    void exec() override;

    // True when an update was launched (the program is ending).
    static bool check_update();
    // Path and query of the version request.
    static std::string get_parameters(const userconfig& config);
    static std::unique_ptr<http_response> get_response(http_client& client, const std::string& url);
    // True when the offered version is newer; otherwise the updates folder goes.
    static bool is_update(const std::string& updates_folder, const std::unique_ptr<updateconfig>& update);
    static bool do_update(const std::unique_ptr<updateconfig>& update, http_client& client,
                          unsigned& request_id, std::string& proxy_test_url);
    // Hands the unpacked update to the launch; true when it was launched.
    static bool launchUpdate(const std::string& path);

    // Kept: the command server answers from it; get_update_version never runs behind it.
    static bool check_update_service();
    static std::string get_current_version();
    static std::string get_update_version();
    // The folder of a verified, unpacked update, or "" (nothing launched).
    static std::string get_update_path();
};
