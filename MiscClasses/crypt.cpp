/*
 * Encrypts or decrypts one data unit with AES-XTS through OpenSSL's EVP interface. Both public
 * methods share one routine and differ only in the direction flag. It checks the arguments, joins
 * the keys, turns the sector number into the tweak and works in a scratch buffer, so `out` is
 * written only after full success.
 */
#include "MiscClasses/crypt.h"

#include <climits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <vector>

namespace {

struct cipher_ctx_deleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

bool xts_run(bool encrypt, const unsigned char* key, std::size_t key_length, const unsigned char* tweak_key,
             std::uint64_t sector, const unsigned char* data, std::size_t data_length, unsigned char* out)
{
    if (key == nullptr || tweak_key == nullptr || data == nullptr || out == nullptr || data_length == 0)
        return false;
    const EVP_CIPHER* cipher = nullptr;
    if (key_length == 16)
        cipher = EVP_aes_128_xts();
    else if (key_length == 32)
        cipher = EVP_aes_256_xts();
    else
        return false;
    // EVP_CipherUpdate takes the length as an int.
    if (data_length > static_cast<std::size_t>(INT_MAX))
        return false;

    // EVP wants both keys as one, data key first: 16 + 16 bytes for AES-128.
    std::vector<unsigned char> xts_key(key, key + key_length);
    xts_key.insert(xts_key.end(), tweak_key, tweak_key + key_length);
    // The data unit number, little-endian, as the 16-byte tweak.
    unsigned char iv[16] = {0};
    // Sector 0x0102 gives the bytes 02 01 and then fourteen zeros.
    for (int i = 0; i < 8; ++i)
        iv[i] = static_cast<unsigned char>((sector >> (8 * i)) & 0xff);

    std::unique_ptr<EVP_CIPHER_CTX, cipher_ctx_deleter> ctx(EVP_CIPHER_CTX_new());
    bool ok = ctx != nullptr &&
              EVP_CipherInit_ex(ctx.get(), cipher, nullptr, xts_key.data(), iv, encrypt ? 1 : 0) == 1;
    // The separate result also lets `out` overlap `data`.
    std::vector<unsigned char> result(data_length);
    int written = 0;
    int final_written = 0;
    // XTS needs at least one full 16-byte block, so shorter data fails here.
    ok = ok && EVP_CipherUpdate(ctx.get(), result.data(), &written, data, static_cast<int>(data_length)) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx.get(), result.data() + written, &final_written) == 1;
    ok = ok && static_cast<std::size_t>(written + final_written) == data_length;
    // Failures above only clear `ok` instead of returning, so both wipes are still reached.
    OPENSSL_cleanse(xts_key.data(), xts_key.size());
    if (ok)
        std::copy(result.begin(), result.end(), out);
    OPENSSL_cleanse(result.data(), result.size());
    return ok;
}

} // namespace

bool crypt::xts_encrypt(const unsigned char* key, std::size_t key_length, const unsigned char* tweak_key,
                        std::uint64_t sector, const unsigned char* data, std::size_t data_length,
                        unsigned char* out)
{
    return xts_run(true, key, key_length, tweak_key, sector, data, data_length, out);
}

bool crypt::xts_decrypt(const unsigned char* key, std::size_t key_length, const unsigned char* tweak_key,
                        std::uint64_t sector, const unsigned char* data, std::size_t data_length,
                        unsigned char* out)
{
    return xts_run(false, key, key_length, tweak_key, sector, data, data_length, out);
}
