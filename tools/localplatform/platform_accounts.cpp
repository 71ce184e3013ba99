/*
 * Holds the accounts, tokens and pending codes in memory, behind one mutex taken by each method
 * that touches them. Accounts are searched one after the other and returned as copies, so a change
 * counts only once it is passed back to update. The issue methods make a random string and store
 * it through the matching add method. The use methods look up and erase under a single lock, so
 * when two callers bring the same refresh token or code, only one of them gets it.
 */
#include "tools/localplatform/platform_accounts.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace ruvedtest {

void PlatformAccounts::add(const FakeAccount& account)
{
    std::lock_guard<std::mutex> lock(mutex_);
    accounts_.push_back(account);
}

// Replaces the whole account with the same id; an unknown id is not added but answered with false.
bool PlatformAccounts::update(const FakeAccount& account)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (FakeAccount& held : accounts_)
        if (held.id == account.id) {
            held = account;
            return true;
        }
    return false;
}

std::optional<FakeAccount> PlatformAccounts::find(const std::string& id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const FakeAccount& held : accounts_)
        if (held.id == id)
            return held;
    return std::nullopt;
}

std::optional<FakeAccount> PlatformAccounts::find_by_login(const std::string& login) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const FakeAccount& held : accounts_)
        if (held.login == login)
            return held;
    return std::nullopt;
}

std::vector<FakeAccount> PlatformAccounts::all() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accounts_;
}

// The result is twice as long as the bytes asked for: 16 bytes give 32 hex characters. It throws
// when OpenSSL has no random bytes, as the zeros in raw would otherwise become a token.
std::string PlatformAccounts::random_token(std::size_t bytes)
{
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&raw[0]), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("fake platform: no random bytes");
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (const char c : raw) {
        // The high half comes first, so byte 0xa7 gives "a7". Without the cast, a negative char
        // would index before the start of the table.
        out += hex[static_cast<unsigned char>(c) >> 4];
        out += hex[static_cast<unsigned char>(c) & 0x0f];
    }
    return out;
}

std::string PlatformAccounts::s256(const std::string& verifier)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    // The 32 bytes of SHA-256 become 44 base64 characters and a closing zero byte, which fit in
    // 64. One of the 44 is the "=" padding, so 43 are returned.
    unsigned char encoded[64] = {0};
    const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    std::string out(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
    // Turns the standard base64 alphabet into the one for URLs.
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    return out;
}

std::string PlatformAccounts::issue_access_token(const std::string& account_id)
{
    // No lock is held here: add_access_token takes the mutex itself, and a std::mutex must not be
    // locked twice by the same thread.
    const std::string token = "at-" + random_token(16);
    add_access_token(token, account_id);
    return token;
}

std::string PlatformAccounts::issue_refresh_token(const std::string& account_id)
{
    const std::string token = "rt-" + random_token(16);
    add_refresh_token(token, account_id);
    return token;
}

void PlatformAccounts::add_access_token(const std::string& token, const std::string& account_id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Adding a known token again moves it to the new account.
    access_tokens_[token] = account_id;
}

void PlatformAccounts::add_refresh_token(const std::string& token, const std::string& account_id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refresh_tokens_[token] = account_id;
}

std::string PlatformAccounts::account_of_access(const std::string& token) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = access_tokens_.find(token);
    return at == access_tokens_.end() ? std::string() : at->second;
}

std::string PlatformAccounts::use_refresh_token(const std::string& token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = refresh_tokens_.find(token);
    if (at == refresh_tokens_.end())
        return "";
    // Copied out first, because erase ends the life of the entry.
    const std::string account = at->second;
    refresh_tokens_.erase(at);
    return account;
}

void PlatformAccounts::revoke_access_token(const std::string& token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    access_tokens_.erase(token);
}

// Accounts and pending codes stay; only the two token maps are emptied.
void PlatformAccounts::revoke_all_tokens()
{
    std::lock_guard<std::mutex> lock(mutex_);
    access_tokens_.clear();
    refresh_tokens_.clear();
}

std::string PlatformAccounts::issue_code(const PendingCode& pending)
{
    const std::string code = "code-" + random_token(12);
    add_code(code, pending);
    return code;
}

void PlatformAccounts::add_code(const std::string& code, const PendingCode& pending)
{
    std::lock_guard<std::mutex> lock(mutex_);
    codes_[code] = pending;
}

std::optional<PendingCode> PlatformAccounts::use_code(const std::string& code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = codes_.find(code);
    if (at == codes_.end())
        return std::nullopt;
    PendingCode pending = at->second;
    codes_.erase(at);
    return pending;
}

} // namespace ruvedtest
