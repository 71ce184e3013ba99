/*
 * Runs XTS-AES encryption and decryption through a published vector, through round trips at both
 * key lengths, and through arguments that must be refused. Both calls take the key, its length in
 * bytes, a tweak key, a sector number, then input, size and output, and they report success as a
 * bool. The tests check that bool before they look at the buffer. Decryption gives the data back
 * only with the keys and sector that encrypted it.
 */
#include "MiscClasses/crypt.h"

#include <gtest/gtest.h>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// Takes two digits at a time. The i + 1 bound drops a last odd digit, so "abc" gives the single
// byte 0xab, and an empty string gives no bytes.
std::vector<unsigned char> bytes_from_hex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

// IEEE 1619 test vector 4 (AES-128, data unit 0).
TEST(Crypt, MatchesTheStandardVector)
{
    const auto key = bytes_from_hex("27182818284590452353602874713526");
    const auto tweak = bytes_from_hex("31415926535897932384626433832795");
    std::vector<unsigned char> plain(512);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<unsigned char>(i % 256);
    std::vector<unsigned char> cipher(512);
    ASSERT_EQ(16u, key.size());
    ASSERT_TRUE(
        crypt::xts_encrypt(key.data(), 16, tweak.data(), 0, plain.data(), plain.size(), cipher.data()));
    // Only the first 32 of the 512 bytes, two AES blocks, are compared here; the round trip below
    // covers the whole buffer.
    const auto expected_start =
        bytes_from_hex("27a7479befa1d476489f308cd4cfa6e2a96e4bbe3208ff25287dd3819616e89c");
    EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), cipher.begin()));

    std::vector<unsigned char> back(512);
    ASSERT_TRUE(
        crypt::xts_decrypt(key.data(), 16, tweak.data(), 0, cipher.data(), cipher.size(), back.data()));
    EXPECT_EQ(plain, back);
}

TEST(Crypt, RoundTripsWithBothKeySizesAndDependsOnTheSector)
{
    for (std::size_t key_length : {16u, 32u}) {
        std::vector<unsigned char> key(key_length), tweak(key_length);
        for (std::size_t i = 0; i < key_length; ++i) {
            key[i] = static_cast<unsigned char>(i + 1);
            tweak[i] = static_cast<unsigned char>(200 - i);
        }
        // 100 bytes are six whole blocks and four bytes over, so an incomplete last block is also
        // carried both ways.
        std::vector<unsigned char> data(100, 0x5a), a(100), b(100), back(100);
        ASSERT_TRUE(crypt::xts_encrypt(key.data(), key_length, tweak.data(), 7, data.data(), 100, a.data()));
        ASSERT_TRUE(crypt::xts_encrypt(key.data(), key_length, tweak.data(), 8, data.data(), 100, b.data()));
        // Data and keys are the same for both; only the sector, 7 or 8, can make the results
        // differ.
        EXPECT_NE(a, b);
        EXPECT_NE(data, a);
        ASSERT_TRUE(crypt::xts_decrypt(key.data(), key_length, tweak.data(), 7, a.data(), 100, back.data()));
        EXPECT_EQ(data, back);
    }
}

TEST(Crypt, RefusesBadArgumentsAndLeavesOutUntouched)
{
    std::vector<unsigned char> key(32, 1), tweak(32, 2), data(32, 3);
    // The 0xee fill matches neither key, tweak nor data, so the single comparison at the end shows
    // a write by any of the refused calls.
    std::vector<unsigned char> out(32, 0xee);
    const std::vector<unsigned char> untouched = out;
    // Lengths in bits, or anything but 16 and 32 bytes, are refused.
    for (std::size_t bad_length : {0u, 8u, 24u, 64u, 128u, 256u})
        EXPECT_FALSE(
            crypt::xts_encrypt(key.data(), bad_length, tweak.data(), 0, data.data(), 32, out.data()));
    EXPECT_FALSE(crypt::xts_encrypt(key.data(), 16, tweak.data(), 0, data.data(), 0, out.data()));
    EXPECT_FALSE(crypt::xts_decrypt(key.data(), 16, tweak.data(), 0, data.data(), 0, out.data()));
    EXPECT_FALSE(crypt::xts_encrypt(nullptr, 16, tweak.data(), 0, data.data(), 32, out.data()));
    EXPECT_FALSE(crypt::xts_encrypt(key.data(), 16, nullptr, 0, data.data(), 32, out.data()));
    EXPECT_FALSE(crypt::xts_encrypt(key.data(), 16, tweak.data(), 0, nullptr, 32, out.data()));
    EXPECT_FALSE(crypt::xts_encrypt(key.data(), 16, tweak.data(), 0, data.data(), 32, nullptr));
    // Shorter than one block.
    EXPECT_FALSE(crypt::xts_encrypt(key.data(), 16, tweak.data(), 0, data.data(), 15, out.data()));
    EXPECT_EQ(untouched, out);
}

} // namespace RUVED_UNITY_ID
