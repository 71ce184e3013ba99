/*
 * Makes the random and derived strings of a sign-in: the verifier, its hashed challenge and the
 * state. Randomness comes from OpenSSL, and when that fails the functions throw instead of
 * returning a weaker value.
 */
#include "api/pkce.h"

#include <QCryptographicHash>
#include <openssl/rand.h>
#include <stdexcept>

namespace pkce {

namespace {

const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

unsigned char random_byte()
{
    unsigned char byte = 0;
    if (RAND_bytes(&byte, 1) != 1)
        throw std::runtime_error("no secure random bytes");
    return byte;
}

} // namespace

QByteArray make_verifier()
{
    QByteArray verifier;
    while (verifier.size() < 64) {
        // 248 = 4 * 62: higher bytes are drawn again so every character is equally likely.
        const unsigned char byte = random_byte();
        // 61 gives 'Z', 62 wraps round to '0', and 247 is the last 'Z'; 248 to 255 add nothing and
        // the loop draws again.
        if (byte < 248)
            verifier.append(alphabet[byte % 62]);
    }
    return verifier;
}

QString challenge_for(const QByteArray& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString make_state()
{
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no secure random bytes");
    // 32 bytes make 44 Base64 characters with one padding sign, so 43 remain.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace pkce
