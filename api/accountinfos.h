#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace accountreturntype {
// Outcome of reading the signed-in account.
enum accountreturntype
{
    Ok = 0,
    InvalidToken = 1, // 400, 401 or 403
    PaymentRequired = 2,
    Unavailable = 3,     // 503
    NoAnswer = 4,        // status 0
    ClientForbidden = 5, // the platform does not allow this desktop client
    PlatformDeleted = 6, // 302
    OtherError = 7
};
} // namespace accountreturntype

// The signed-in account as the platform describes it.
class accountinfos
{
public:
    accountinfos();
    accountinfos(const accountinfos& other);
    accountinfos& operator=(const accountinfos& other);
    ~accountinfos() = default;

    // Copies every member of other; without a record, empties the texts and
    // clears the flags and the optional members (roots are left as they are).
    void init_members(const accountinfos* other);

    std::string id;
    QString lastname;
    QString firstname;
    std::string login;
    std::string email;
    std::vector<long long> roots;
    std::string organization;
    std::string phone;
    bool active = false;
    std::string language;
    std::unique_ptr<unsigned long long> quota; // null when the platform sets none
    std::unique_ptr<std::string> expire;       // null when the account does not expire
    bool can_admin = false;
};
