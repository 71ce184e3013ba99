#include "tools/localplatform/sharing_book.h"

namespace ruvedtest {

std::optional<ShareRecord> SharingBook::share(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = share_records.find(id);
    if (found == share_records.end())
        return std::nullopt;
    return found->second;
}

std::map<std::uint64_t, ShareRecord> SharingBook::shares() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return share_records;
}

std::optional<UploadLinkRecord> SharingBook::upload_link(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = ulink_records.find(id);
    if (found == ulink_records.end())
        return std::nullopt;
    return found->second;
}

std::map<std::uint64_t, UploadLinkRecord> SharingBook::upload_links() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return ulink_records;
}

std::vector<SentEmail> SharingBook::emails() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return sent_emails;
}

} // namespace ruvedtest
