/*
 * Builds ustar archives in memory and signs releases of them with an Ed25519 key generated per
 * object. A package goes from make_tar() to sign_release(), which signs the text of
 * release_statement() and so binds the package through its SHA-256 rather than its bytes. Failure
 * to make a key throws, while public_key() and sign() answer failure with an empty string that
 * callers must check for.
 */
#include "tools/localplatform/update_package.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <cstring>
#include <openssl/evp.h>
#include <stdexcept>

namespace ruvedtest {

namespace {

// Zero-padded octal digits filling the field but its last byte (a NUL).
void put_octal(char* field, std::size_t width, unsigned long long value)
{
    // Fills from the right, lowest digit first: width 8 and value 0644 give "0000644" and the NUL.
    // Digits beyond the field are dropped.
    for (std::size_t i = width - 1; i-- > 0; value >>= 3)
        field[i] = static_cast<char>('0' + (value & 7));
    field[width - 1] = '\0';
}

} // namespace

std::string make_tar(const std::vector<TarEntry>& entries)
{
    std::string archive;
    for (const TarEntry& entry : entries) {
        char header[512] = {};
        // The header is already zeroed; a path of exactly 100 bytes fills the field without a NUL,
        // and a longer one is cut.
        std::strncpy(header, entry.path.c_str(), 100);
        put_octal(header + 100, 8, entry.mode);
        put_octal(header + 108, 8, 0);
        put_octal(header + 116, 8, 0);
        // Only a regular file carries data; for other types the content is ignored and the size is
        // written as 0.
        const std::size_t size = entry.type == '0' ? entry.content.size() : 0;
        put_octal(header + 124, 12, size);
        put_octal(header + 136, 12, 0);
        header[156] = entry.type;
        std::strncpy(header + 157, entry.link.c_str(), 100);
        std::memcpy(header + 257, "ustar", 6);
        std::memcpy(header + 263, "00", 2);
        // The checksum counts its own field as eight spaces, so it is summed after all the other
        // fields are in place.
        std::memset(header + 148, ' ', 8);
        unsigned long long sum = 0;
        for (unsigned char c : header)
            sum += c;
        put_octal(header + 148, 7, sum);
        header[155] = ' ';
        archive.append(header, sizeof(header));
        if (size > 0) {
            archive += entry.content;
            // Pads the data to whole 512-byte blocks: 700 bytes get 324 zeros, and the outer
            // modulo gives 1024 bytes none instead of 512.
            archive.append((512 - size % 512) % 512, '\0');
        }
    }
    archive.append(1024, '\0');
    return archive;
}

UpdateSigningKey::UpdateSigningKey()
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key_) != 1) {
        // The destructor does not run when the constructor throws, so the context is released
        // here.
        EVP_PKEY_CTX_free(context);
        throw std::runtime_error("no Ed25519 key");
    }
    EVP_PKEY_CTX_free(context);
}

UpdateSigningKey::~UpdateSigningKey()
{
    EVP_PKEY_free(key_);
}

std::string UpdateSigningKey::public_key() const
{
    unsigned char raw[32];
    std::size_t size = sizeof(raw);
    if (EVP_PKEY_get_raw_public_key(key_, raw, &size) != 1)
        return std::string();
    return QByteArray(reinterpret_cast<const char*>(raw), static_cast<int>(size)).toBase64().toStdString();
}

std::string UpdateSigningKey::sign(const std::string& content) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char signature[64];
    std::size_t size = sizeof(signature);
    // Ed25519 hashes internally, so no digest is named and the content is signed in one call.
    const bool signed_ok =
        context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_) == 1 &&
        EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size()) == 1;
    EVP_MD_CTX_free(context);
    if (!signed_ok)
        return std::string();
    return QByteArray(reinterpret_cast<const char*>(signature), static_cast<int>(size))
        .toBase64()
        .toStdString();
}

std::string UpdateSigningKey::sign_release(const std::string& version, const std::string& name,
                                           const std::string& package) const
{
    return sign(release_statement(version, name, package));
}

std::string release_statement(const std::string& version, const std::string& name, const std::string& package)
{
    const std::string digest =
        QCryptographicHash::hash(QByteArray::fromStdString(package), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    // The signature covers these exact bytes, final newline included: a checker must rebuild the
    // same text.
    return "brindlecove-ruved-update\nversion=" + version + "\nname=" + name + "\nsha256=" + digest + "\n";
}

} // namespace ruvedtest
