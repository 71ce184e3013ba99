// Eight digests at once are the digests one at a time.

#include "MiscClasses/md5methods.h"
#include "tests/transfer/delta_support.h"
#include "transfer/md5lanes.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace deltatest;

namespace {

// Compares each lane with md5methods::hash over the same bytes, so a lane that leaks into its
// neighbour shows up with its number. The lengths are all whole 64-byte MD5 blocks.
TEST(Md5Lanes, GiveTheDigestOfEachMessage)
{
    if (!md5lanes::available())
        GTEST_SKIP() << "the processor has no lanes to run";
    for (const std::size_t length : {std::size_t{64}, std::size_t{128}, std::size_t{4096}, MiB}) {
        std::vector<std::string> messages;
        for (int l = 0; l < md5lanes::lanes; ++l)
            messages.push_back(random_bytes(length, 100 + l));
        messages[3] = std::string(length, '\0');
        messages[5] = messages[1]; // two lanes alike
        const unsigned char* at[md5lanes::lanes];
        // The pointers are taken only after messages 3 and 5 have been replaced, since assigning
        // to a string may move its buffer.
        for (int l = 0; l < md5lanes::lanes; ++l)
            at[l] = reinterpret_cast<const unsigned char*>(messages[l].data());
        std::string out[md5lanes::lanes];
        md5lanes::digest(at, length, out);
        for (int l = 0; l < md5lanes::lanes; ++l)
            EXPECT_EQ(md5methods::hash(messages[l].data(), length), out[l])
                << "lane " << l << ", " << length << " bytes";
    }
}

// The expected text is written out, so a mistake shared with md5methods::hash would still show
// here. The lanes all read one 64-byte buffer, which digest must leave unshared in its results.
TEST(Md5Lanes, KnownDigestOfZeros)
{
    if (!md5lanes::available())
        GTEST_SKIP() << "the processor has no lanes to run";
    const std::string zeros(64, '\0');
    const unsigned char* at[md5lanes::lanes];
    for (auto& p : at)
        p = reinterpret_cast<const unsigned char*>(zeros.data());
    std::string out[md5lanes::lanes];
    md5lanes::digest(at, zeros.size(), out);
    for (const std::string& digest : out)
        EXPECT_EQ("3b5d3c7d207e37dceeedd301e35e2e58", digest);
}

} // namespace

} // namespace RUVED_UNITY_ID
