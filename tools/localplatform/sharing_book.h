#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace ruvedtest {

// One share link as the fake keeps it: its answer (never the password) and
// the password it was given, kept apart so that tests can check protection.
struct ShareRecord
{
    QJsonObject answer;
    QString password;
};

struct UploadLinkRecord
{
    std::uint64_t folder_id = 0;
    QString key;
    QString expiration_date;
};

// An e-mail the platform sent for a share link created by e-mail.
struct SentEmail
{
    std::uint64_t share_id = 0;
    QString object;
    QString content;
    QJsonArray recipients; // {"email", "phone"?} as the client sent them
};

// The share links, upload links and e-mails of one fake platform. Tests read
// it through the accessors; the sharing routes change it under its mutex.
class SharingBook
{
public:
    std::optional<ShareRecord> share(std::uint64_t id) const;
    std::map<std::uint64_t, ShareRecord> shares() const;
    std::optional<UploadLinkRecord> upload_link(std::uint64_t id) const;
    std::map<std::uint64_t, UploadLinkRecord> upload_links() const;
    std::vector<SentEmail> emails() const;

    // For the routes.
    mutable std::mutex mutex;
    std::uint64_t next_share = 9000000001ULL; // above 2^32, as real ids may be
    std::uint64_t next_ulink = 8000000001ULL;
    std::map<std::uint64_t, ShareRecord> share_records;
    std::map<std::uint64_t, UploadLinkRecord> ulink_records;
    std::vector<SentEmail> sent_emails;
};

} // namespace ruvedtest
