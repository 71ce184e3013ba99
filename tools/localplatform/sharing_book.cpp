/*
 * Gives tests copies of the share links, upload links and e-mails, each taken under the book's
 * mutex, so a result stays usable while the routes change the stored records. The mutex is not
 * recursive: code that already holds it must read the fields directly, as calling an accessor
 * would deadlock.
 */
#include "tools/localplatform/sharing_book.h"

namespace ruvedtest {

namespace {

template <typename Record>
std::optional<Record> copy_of(std::mutex& mutex, const std::map<std::uint64_t, Record>& records,
                              std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = records.find(id);
    if (found == records.end())
        return std::nullopt;
    // The copy is made before `lock` is released.
    return found->second;
}

} // namespace

std::optional<ShareRecord> SharingBook::share(std::uint64_t id) const
{
    return copy_of(mutex, share_records, id);
}

std::map<std::uint64_t, ShareRecord> SharingBook::shares() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return share_records;
}

std::optional<UploadLinkRecord> SharingBook::upload_link(std::uint64_t id) const
{
    return copy_of(mutex, ulink_records, id);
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
