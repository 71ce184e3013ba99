/*
 * Keeps at most one update offer and answers the version, detection and package requests from it.
 * The test's thread sets the offer through UpdateServer while the route handlers read it, so each
 * method locks the mutex and hands out copies. A version request is recorded and then describes
 * the current offer; a package request goes through take_download(), which may withdraw it. The
 * two lock separately, so the offer can change between them.
 */
#include "tools/localplatform/update_server.h"

#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/route_table.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace ruvedtest {

void UpdateServer::offer(UpdateOffer offer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    offer_ = std::move(offer);
    // The download limit belongs to the offer, so a new one starts counting from zero.
    served_ = 0;
}

void UpdateServer::withdraw()
{
    std::lock_guard<std::mutex> lock(mutex_);
    offer_.reset();
}

std::optional<UpdateOffer> UpdateServer::current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return offer_;
}

std::optional<UpdateOffer> UpdateServer::take_download(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A request for another name uses up none of the downloads.
    if (!offer_ || offer_->name != name)
        return std::nullopt;
    // Copied first because the last allowed download clears offer_: with downloads = 2 the first
    // call leaves the offer standing, the second removes it and still returns it. With 0 nothing
    // is counted.
    const UpdateOffer served = *offer_;
    if (offer_->downloads > 0 && ++served_ >= offer_->downloads)
        offer_.reset();
    return served;
}

void UpdateServer::record_query(const std::string& query)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queries_.push_back(query);
}

std::vector<std::string> UpdateServer::queries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queries_;
}

namespace {

ScriptedReply version(RouteCall& call)
{
    const auto mark = call.request.target.find('?');
    // Recorded before the offer is looked up, so requests answered with 404 count too; one without
    // a query adds an empty string.
    call.platform.updates().record_query(mark == std::string::npos ? std::string()
                                                                   : call.request.target.substr(mark + 1));
    const std::optional<UpdateOffer> offer = call.platform.updates().current();
    if (!offer)
        return error_reply(404, "no_update");
    // A digest set in the offer is sent as it stands, without comparing it with the package.
    const std::string md5 =
        offer->md5.empty()
            ? QCryptographicHash::hash(QByteArray::fromStdString(offer->package), QCryptographicHash::Md5)
                  .toHex()
                  .toStdString()
            : offer->md5;
    QJsonObject answer;
    answer["version"] = QString::fromStdString(offer->version);
    answer["name"] = QString::fromStdString(offer->name);
    answer["md5"] = QString::fromStdString(md5);
    answer["url"] = QString::fromStdString(
        offer->url.empty() ? call.platform.base_url() + "/updates/" + offer->name : offer->url);
    answer["comment"] = QString();
    answer["signature"] = QString::fromStdString(offer->signature);
    return json_reply(200, QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString());
}

ScriptedReply proxy_detect(RouteCall&)
{
    ScriptedReply reply;
    reply.headers.emplace_back("X-Tolvane-UpdateServer", "1");
    return reply;
}

ScriptedReply package(RouteCall& call)
{
    const std::optional<UpdateOffer> offer = call.platform.updates().take_download(call.param("name"));
    if (!offer)
        return error_reply(404, "not_found");
    ScriptedReply reply;
    reply.headers.emplace_back("Content-Type", "application/x-tar");
    reply.body = offer->package;
    return reply;
}

} // namespace

void add_update_routes(RouteTable& table)
{
    table.add("GET", "/version", version, RouteAccess::Public);
    table.add("GET", "/proxy_detect", proxy_detect, RouteAccess::Public);
    table.add("GET", "/updates/{name}", package, RouteAccess::Public);
}

} // namespace ruvedtest
