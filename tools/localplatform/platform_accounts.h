#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ruvedtest {

struct FakeAccount
{
    std::string id;
    std::string login;
    std::string password;
    std::string firstname;
    std::string lastname;
    std::string email;
    std::string organization;
    std::string phone;
    bool active = true;
    std::string language = "fr";
    std::optional<std::uint64_t> quota;
    std::optional<std::string> expire;
    bool can_admin = false;
    std::vector<std::uint64_t> roots;
    std::string picture; // image bytes; empty: no picture
};

// An authorisation code waiting for its exchange at the token endpoint.
struct PendingCode
{
    std::string account_id;
    std::string challenge; // base64url SHA-256 of the verifier
    std::string method;    // "S256"
    std::string redirect_uri;
};

// Accounts, their credentials and every token and code the platform handed out.
class PlatformAccounts
{
public:
    void add(const FakeAccount& account);
    bool update(const FakeAccount& account);
    std::optional<FakeAccount> find(const std::string& id) const;
    std::optional<FakeAccount> find_by_login(const std::string& login) const;
    std::vector<FakeAccount> all() const;

    // A new access token for the account.
    std::string issue_access_token(const std::string& account_id);
    std::string issue_refresh_token(const std::string& account_id);
    // Makes a token known as given (tests choose tokens with awkward characters).
    void add_access_token(const std::string& token, const std::string& account_id);
    void add_refresh_token(const std::string& token, const std::string& account_id);
    // The account of an access token, "" when the token is unknown or revoked.
    std::string account_of_access(const std::string& token) const;
    // Takes the refresh token out (refresh tokens rotate); "" when unknown.
    std::string use_refresh_token(const std::string& token);
    void revoke_access_token(const std::string& token);
    void revoke_all_tokens();

    std::string issue_code(const PendingCode& pending);
    void add_code(const std::string& code, const PendingCode& pending);
    // Takes the code out (codes are single-use).
    std::optional<PendingCode> use_code(const std::string& code);

    // The base64url SHA-256 of a verifier, as S256 compares it.
    static std::string s256(const std::string& verifier);
    static std::string random_token(std::size_t bytes);

    // Kept across restarts (platform_restore.cpp): token -> account id.
    std::map<std::string, std::string> access_tokens() const;
    std::map<std::string, std::string> refresh_tokens() const;

private:
    mutable std::mutex mutex_;
    std::vector<FakeAccount> accounts_;
    std::map<std::string, std::string> access_tokens_;
    std::map<std::string, std::string> refresh_tokens_;
    std::map<std::string, PendingCode> codes_;
};

} // namespace ruvedtest
