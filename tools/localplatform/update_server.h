#pragma once

// The update server's side of the local platform: "GET /version" answers the
// offered version (404 while nothing is offered), "GET /proxy_detect"
// carries the update server's header, and "GET /updates/{name}" serves the
// offered package. A test builds and signs the package (update_package.h).

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ruvedtest {

class RouteTable;

struct UpdateOffer
{
    std::string version = "2.1.26";
    std::string name = "brindlecove-ruved-2.1.26.tar";
    std::string package;   // the bytes served
    std::string md5;       // "" : the package's own
    std::string signature; // base64; sent as "signature"
    std::string url;       // "" : this platform's /updates/<name>
    // Served this many times, then withdrawn (0: for as long as it stands).
    int downloads = 0;
};

class UpdateServer
{
public:
    void offer(UpdateOffer offer);
    void withdraw();
    std::optional<UpdateOffer> current() const;
    // Counts a download; withdraws the offer once its downloads are used up.
    std::optional<UpdateOffer> take_download(const std::string& name);
    // The version requests' queries, in order.
    void record_query(const std::string& query);
    std::vector<std::string> queries() const;

private:
    mutable std::mutex mutex_;
    std::optional<UpdateOffer> offer_;
    int served_ = 0;
    std::vector<std::string> queries_;
};

void add_update_routes(RouteTable& table);

} // namespace ruvedtest
