#pragma once

// Update packages as a release would make them: a ustar archive whose
// release (version, name and the package's SHA-256) is signed with an
// Ed25519 key made for the run.

#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace ruvedtest {

struct TarEntry
{
    std::string path;
    std::string content;
    char type = '0'; // '0' file, '5' folder, '1' hard link, '2' symbolic link
    unsigned mode = 0644;
    std::string link; // target of a link
};

// What a release's signature covers: the version, the package's name and
// the SHA-256 of its bytes.
std::string release_statement(const std::string& version, const std::string& name,
                              const std::string& package);

// The archive of the entries, in order, with its end marker.
std::string make_tar(const std::vector<TarEntry>& entries);

class UpdateSigningKey
{
public:
    UpdateSigningKey();
    ~UpdateSigningKey();
    UpdateSigningKey(const UpdateSigningKey&) = delete;
    UpdateSigningKey& operator=(const UpdateSigningKey&) = delete;

    // The raw 32-byte public key, base64 (the client's setting).
    std::string public_key() const;
    // The signature of the bytes, base64.
    std::string sign(const std::string& content) const;
    // The signature of a release as the client checks it, base64.
    std::string sign_release(const std::string& version, const std::string& name,
                             const std::string& package) const;

private:
    EVP_PKEY* key_ = nullptr;
};

} // namespace ruvedtest
