#pragma once

#include "MiscClasses/conversions.h"

#include <cstddef>
#include <memory>
#include <openssl/evp.h>
#include <string>

// The MD5 of bytes handed in pieces, as 32 lower-case hexadecimal digits.
class running_md5
{
public:
    running_md5() : ctx_(EVP_MD_CTX_new())
    {
        usable_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), algorithm(), nullptr) == 1;
    }
    bool add(const void* data, std::size_t length)
    {
        usable_ = usable_ && EVP_DigestUpdate(ctx_.get(), data, length) == 1;
        return usable_;
    }
    // "" when the digest failed.
    std::string finish()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!usable_ || EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1)
            return std::string();
        return conversions::array_to_hex_string(digest, length);
    }

private:
    struct release
    {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
        void operator()(EVP_MD* md) const { EVP_MD_free(md); }
    };
    // Fetched once: EVP_md5() makes every start look the algorithm up
    // again in the provider store, under its lock.
    static const EVP_MD* algorithm()
    {
        static const std::unique_ptr<EVP_MD, release> fetched(EVP_MD_fetch(nullptr, "MD5", nullptr));
        return fetched ? fetched.get() : EVP_md5();
    }
    std::unique_ptr<EVP_MD_CTX, release> ctx_;
    bool usable_ = false;
};
