/*
 * Checks that file_hash behaves like the text it was made from while staying small. A
 * parameterised test sends several forms of text through construction, reading back and
 * comparison, both with strings and with other hashes. Single tests then cover near misses,
 * copying and moving, and the size of the type and of the node that holds it.
 */
#include "model/FileInfoCustom.h"
#include "model/file_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

struct hash_text_case
{
    const char* name;
    std::string text;
};

class FileHashText : public ::testing::TestWithParam<hash_text_case>
{
};

// Appending "0" also changes the form: a 32-digit hash becomes 33 characters, and the empty text
// becomes "0". Neither may compare equal to the original.
TEST_P(FileHashText, ReadsBackExactlyAndComparesWithItsText)
{
    const std::string& text = GetParam().text;
    const file_hash hash(text);
    EXPECT_EQ(hash.str(), text);
    EXPECT_EQ(hash.empty(), text.empty());
    EXPECT_TRUE(hash == text);
    EXPECT_TRUE(text == hash);
    EXPECT_FALSE(hash != text);
    EXPECT_TRUE(hash == file_hash(text));
    EXPECT_EQ(hash.digest(), file_hash(text).digest());
    EXPECT_FALSE(hash == text + "0");
    EXPECT_FALSE(hash == file_hash(text + "0"));
}

// The names become part of the test names, so they must be unique and hold letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(
    Forms, FileHashText,
    ::testing::Values(hash_text_case{"Empty", ""}, hash_text_case{"Md5", "d41d8cd98f00b204e9800998ecf8427e"},
                      hash_text_case{"Md5AllDigits", "0123456789abcdef0123456789abcdef"},
                      hash_text_case{"UppercaseMd5KeptAsText", "D41D8CD98F00B204E9800998ECF8427E"},
                      hash_text_case{"ThirtyTwoCharactersNotHex", "zz1d8cd98f00b204e9800998ecf8427e"},
                      hash_text_case{"ShortText", "h1"}, hash_text_case{"LongText", std::string(100, 'x')}),
    [](const ::testing::TestParamInfo<hash_text_case>& info) { return std::string(info.param.name); });

// Hex digits packed into bytes lose their case, so the uppercase form has to stay distinct to read
// back exactly.
TEST(FileHash, AnMd5AndItsUppercaseTextDiffer)
{
    const file_hash lower("d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_NE(lower, file_hash("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_NE(lower, std::string("D41D8CD98F00B204E9800998ECF8427E"));
}

TEST(FileHash, OneDigitApartDiffers)
{
    EXPECT_NE(file_hash("d41d8cd98f00b204e9800998ecf8427e"), file_hash("d41d8cd98f00b204e9800998ecf8427f"));
    EXPECT_NE(file_hash("d41d8cd98f00b204e9800998ecf8427e"), std::string("d41d8cd98f00b204e9800998ecf8427f"));
}

TEST(FileHash, CopiesAndMovesKeepTheValueAndLeaveTheSourceUsable)
{
    // One text has the MD5 form and the other does not, so both go through every copy and move.
    for (const std::string text : {"d41d8cd98f00b204e9800998ecf8427e", "some other text"}) {
        file_hash original(text);
        file_hash copy(original);
        file_hash assigned;
        assigned = original;
        EXPECT_EQ(copy.str(), text);
        EXPECT_EQ(assigned.str(), text);
        assigned = assigned; // self-assignment keeps the value
        EXPECT_EQ(assigned.str(), text);
        file_hash moved(std::move(original));
        EXPECT_EQ(moved.str(), text);
        file_hash target("h2");
        target = std::move(moved);
        EXPECT_EQ(target.str(), text);
        // A moved-from hash must still accept a new value.
        original = "again";
        EXPECT_EQ(original.str(), "again");
        target = std::string();
        EXPECT_TRUE(target.empty());
    }
}

// A tracked file holds two file nodes: the hash is laid in its base's
// padding and the node keeps no hash text on the heap.
TEST(FileHash, AFileNodeHoldsItsHashWithinItsOwnBytes)
{
    // 32 hex digits pack into 16 bytes, which leaves one more. An odd size also means an alignment
    // of 1, so the hash can start at any offset.
    EXPECT_EQ(sizeof(file_hash), 17u);
    // This is an upper bound: a smaller node passes, while a new member that pushes it past 152
    // bytes fails.
    EXPECT_LE(sizeof(FileInfoCustom), 152u);
}

} // namespace
