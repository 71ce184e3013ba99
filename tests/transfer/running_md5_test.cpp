// The MD5 of bytes handed in pieces: the known digests whatever the cut, and
// digests started one after another or side by side stay apart.

#include "transfer/running_md5.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

struct known_digest
{
    const char* name;
    std::string text;
    const char* md5;
};

// Feeds the text in order, with min cutting the last piece short: 43 characters in sevens are six
// full pieces and one of 1. An empty text never reaches add, so finish is then called on a digest
// that was given nothing.
std::string digest_in_pieces(const std::string& text, std::size_t piece)
{
    running_md5 md5;
    for (std::size_t at = 0; at < text.size(); at += piece)
        EXPECT_TRUE(md5.add(text.data() + at, std::min(piece, text.size() - at)));
    return md5.finish();
}

} // namespace

TEST(RunningMd5, GivesTheKnownDigestsWhateverThePieces)
{
    const std::vector<known_digest> cases = {
        {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"one letter", "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"sentence", "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"eighty digits",
         std::string("1234567890") + "1234567890" + "1234567890" + "1234567890" + "1234567890" +
             "1234567890" + "1234567890" + "1234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const known_digest& known : cases)
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000}}) {
            SCOPED_TRACE(std::string(known.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(known.md5, digest_in_pieces(known.text, piece));
        }
}

// The calls are interleaved on purpose: third is created while the other two hold unfinished
// input, and it must still give the digest of no bytes.
TEST(RunningMd5, DigestsStartedTogetherStayApart)
{
    running_md5 first;
    running_md5 second;
    ASSERT_TRUE(first.add("abc", 3));
    ASSERT_TRUE(second.add("a", 1));
    running_md5 third = running_md5();
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", first.finish());
    EXPECT_EQ("0cc175b9c0f1b6a831c399e269772661", second.finish());
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", third.finish());
}

TEST(RunningMd5, ThreadsDigestAtOnce)
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    // Sized before the threads start and never resized, so each thread can count in its own
    // element without a lock.
    std::vector<int> right(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < right.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 200; ++round)
                if (digest_in_pieces(text, 1 + i) == "9e107d9d372bb6826bd81d3542a419d6")
                    ++right[i];
        });
    // The counts may be read only after every thread has been joined.
    for (std::thread& thread : threads)
        thread.join();
    for (int count : right)
        EXPECT_EQ(200, count);
}

} // namespace RUVED_UNITY_ID
