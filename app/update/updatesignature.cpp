/*
 * Checks Ed25519 signatures through OpenSSL and builds the text that a release signature covers.
 * The caller first passes the version, name and package bytes to release_statement(), then gives
 * the result to verify() as the content. The package is thus signed through its SHA-256 and not
 * directly.
 */
#include "app/update/updatesignature.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <memory>
#include <openssl/evp.h>

namespace {

struct key_free
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct context_free
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool decode(const std::string& text, QByteArray& bytes)
{
    // Without the abort option Qt skips characters outside the alphabet, and a damaged text could
    // still decode to something.
    const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    bytes = *result;
    return true;
}

} // namespace

namespace updatesignature {

bool verify(const std::string& content, const std::string& signature, const std::string& public_key)
{
    QByteArray key;
    QByteArray signed_bytes;
    constexpr int key_size = 32;
    constexpr int signature_size = 64;
    // Both lengths are settled before OpenSSL is called, since it is handed the fixed sizes 32 and
    // 64 with the raw pointers.
    if (!decode(public_key, key) || key.size() != key_size || !decode(signature, signed_bytes) ||
        signed_bytes.size() != signature_size)
        return false;
    const std::unique_ptr<EVP_PKEY, key_free> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), key_size));
    const std::unique_ptr<EVP_MD_CTX, context_free> context(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; OpenSSL requires null here and the
    // one-call verification below.
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // OpenSSL returns 0 for a wrong signature and may return a negative value on errors; comparing
    // with 1 turns both into false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signed_bytes.constData()),
                            signature_size, reinterpret_cast<const unsigned char*>(content.data()),
                            content.size()) == 1;
}

std::string release_statement(const std::string& version, const std::string& name, const std::string& content)
{
    const std::string digest =
        QCryptographicHash::hash(QByteArray::fromRawData(content.data(), static_cast<int>(content.size())),
                                 QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    // The signer must produce this text byte for byte, lower-case hex digest and last newline
    // included. Changing a label, the order or a line end invalidates existing signatures.
    return "brindlecove-ruved-update\nversion=" + version + "\nname=" + name + "\nsha256=" + digest + "\n";
}

} // namespace updatesignature
