#pragma once

#include <cstddef>
#include <cstdint>

// AES-XTS (IEEE 1619) over one data unit. The data key and the tweak key
// have the same length: 16 bytes each (AES-128) or 32 bytes each (AES-256).
// Note: <unistd.h> also declares a function crypt(); call these qualified.
class crypt
{
public:
    // Kept with xts_decrypt for sector encryption; nothing calls them today.
    static bool xts_encrypt(const unsigned char* key, std::size_t key_length, const unsigned char* tweak_key,
                            std::uint64_t sector, const unsigned char* data, std::size_t data_length,
                            unsigned char* out);
    static bool xts_decrypt(const unsigned char* key, std::size_t key_length, const unsigned char* tweak_key,
                            std::uint64_t sector, const unsigned char* data, std::size_t data_length,
                            unsigned char* out);
};
