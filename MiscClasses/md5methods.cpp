/*
 * Computes MD5 digests with OpenSSL, in one call for a memory block and piece by piece for a file.
 * Both ways end in the same hexadecimal conversion, so equal bytes give equal text whichever way
 * they came. Failures are reported as an empty string, not by an exception of their own; for
 * files, open and read errors are logged as well.
 */
#include "MiscClasses/md5methods.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"

#include <memory>
#include <openssl/evp.h>

namespace {

struct md_ctx_deleter
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

std::string md5methods::hash(const void* buffer, std::size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    static const unsigned char empty = 0;
    // A null buffer is hashed as empty input whatever the length says, so the result is the digest
    // of zero bytes and not "".
    if (EVP_Digest(buffer != nullptr ? buffer : &empty, buffer != nullptr ? length : 0, digest,
                   &digest_length, EVP_md5(), nullptr) != 1)
        return std::string();
    return conversions::array_to_hex_string(digest, digest_length);
}

std::string md5methods::hash(const std::string& path)
{
    // A missing file is an ordinary answer and is not logged, unlike one that exists but cannot be
    // opened.
    if (!genericfilesystem::exists(path))
        return std::string();

    fileaccess file;
    if (!file.open(path, fileopenmode::READ, filesharemode::SHARE_ALL, filecreatemode::OPEN_EXISTING)) {
        logger::get_instance()->log("[Mis] fina=\"" + path +
                                        "\" Impossible d'ouvrir le fichier pour calculer son hash md5",
                                    LoggingLevel::ERROR, guilogging::NO_GUI);
        return std::string();
    }
    // Declared after file and so destroyed before it, on each return below.
    fileaccess_closer closer(file);

    std::unique_ptr<EVP_MD_CTX, md_ctx_deleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return std::string();

    // Half a megabyte is a lot for a thread's stack, so the block lives on the heap.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[buffer_size]);
    while (!file.eof()) {
        std::size_t count = 0;
        // A failed read at the end of the file only ends the loop; elsewhere it drops the digest
        // begun so far. Only count bytes are hashed, since the last block is usually short: with
        // full reads, 600000 bytes go in as 524288 and 75712.
        if (!file.read(buffer.get(), buffer_size, &count)) {
            if (file.eof())
                break;
            logger::get_instance()->log(internationalizationmanager::get_instance()->get_translation_for(
                                            "TV2_READINGFORMD5_ERROR", path),
                                        LoggingLevel::ERROR, guilogging::NO_GUI);
            return std::string();
        }
        if (EVP_DigestUpdate(ctx.get(), buffer.get(), count) != 1)
            return std::string();
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &digest_length) != 1)
        return std::string();
    return conversions::array_to_hex_string(digest, digest_length);
}
