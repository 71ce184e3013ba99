/*
 * Checks the name comparison of tree_paths and the lookups by name against a plain reference that
 * normalises the stored name to NFC and compares bytes. A table of name pairs and a sweep over the
 * Unicode range look above all at non-ASCII names whose normal form is plain ASCII, since a quick
 * exit for ASCII keys could miss them. The last two tests store such names in folder trees and ask
 * for them there. The folders_manager instance is shared state, so its test disposes of it before
 * and after.
 */
#include "MiscClasses/conversions.h"
#include "model/folders_manager.h"
#include "model/tree_paths.h"
#include "tests/support/case_name.h"
#include "tests/support/folder_tree_builders.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

// The comparison without any shortcut: equal bytes, or equal once the stored
// name is in NFC.
bool plain_same_name(const std::string& stored, const std::string& key)
{
    // Only the stored name is normalised, so the relation is one-sided: a decomposed name matches
    // a composed key, while a composed name does not match a decomposed key.
    return stored == key || conversions::utf8_to_utf8formc(stored) == key;
}

// Narrower than plain_same_name: byte-equal names are excluded, so true means the match exists
// only through normalisation.
bool plain_other_form(const std::string& stored, const std::string& key)
{
    return stored != key && conversions::utf8_to_utf8formc(stored) == key;
}

// Encodes one code point as one to four UTF-8 bytes, the lead byte carrying the length and the top
// bits, later bytes six bits each. For U+212A: 0xE0 | 2 gives E2, 0x80 | 4 gives 84, 0x80 | 0x2A
// gives AA. Surrogates are not rejected here, so the caller has to skip them.
std::string utf8_of(char32_t code_point)
{
    std::string out;
    const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
    return out;
}

const std::string kelvin = "\xe2\x84\xaa";     // U+212A, NFC "K"
const std::string greek_question = "\xcd\xbe"; // U+037E, NFC ";"
const std::string oxia = "\xe1\xbf\xaf";       // U+1FEF, NFC "`"
const std::string e_acute_nfc = "\xc3\xa9";    // U+00E9
const std::string e_acute_nfd = "e\xcc\x81";   // e + U+0301
const std::string angstrom = "\xe2\x84\xab";   // U+212B, NFC U+00C5
const std::string a_ring = "\xc3\x85";         // U+00C5

struct NameCase
{
    const char* name;
    std::string stored;
    std::string key;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes, some of which are invalid UTF-8.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

// The rows vary the byte lengths around normalisation: the Kelvin sign takes 3 bytes and becomes
// 1, so it equals "K" but not the 3-byte key "K..", although the stored lengths agree.
const NameCase name_cases[] = {
    {"AsciiEqual", "report.txt", "report.txt"},
    {"AsciiDifferentSameLength", "report.txt", "rePort.txt"},
    {"AsciiStoredShorter", "a.txt", "ab.txt"},
    {"AsciiStoredLonger", "abc.txt", "ab.txt"},
    {"EmptyBoth", "", ""},
    {"EmptyStored", "", "a"},
    {"EmptyKey", "a", ""},
    {"NonAsciiStoredEmptyKey", e_acute_nfc, ""},
    {"KelvinSignIsK", kelvin, "K"},
    {"KelvinSignInsideName", "Kelvin" + kelvin + ".txt", "KelvinK.txt"},
    {"KelvinSignIsNotLowerK", kelvin, "k"},
    {"KelvinSignAgainstLongerKey", kelvin, "KKK"},
    {"KelvinSignAgainstSameLengthKey", kelvin, "K.."},
    {"GreekQuestionMarkIsSemicolon", greek_question, ";"},
    {"GreekQuestionMarkAgainstTwoBytes", greek_question, ";;"},
    {"OxiaIsGraveAccent", oxia, "`"},
    {"OxiaInsideName", "a" + oxia + "b", "a`b"},
    {"ThreeSingletonsInARow", kelvin + greek_question + oxia, "K;`"},
    {"DecomposedAgainstComposed", "caf" + e_acute_nfd, "caf" + e_acute_nfc},
    {"ComposedAgainstComposed", "caf" + e_acute_nfc, "caf" + e_acute_nfc},
    {"ComposedAgainstDecomposedKey", "caf" + e_acute_nfc, "caf" + e_acute_nfd},
    {"DecomposedAgainstAsciiBase", "caf" + e_acute_nfd, "cafe"},
    {"DecomposedAgainstAsciiOfSameLength", "caf" + e_acute_nfd, "cafe."},
    {"AngstromSignIsARing", angstrom, a_ring},
    {"AsciiStoredAgainstNonAsciiKey", "cafe", "caf" + e_acute_nfc},
    {"InvalidBytesAgainstAscii", "a\xff", "a"},
    {"InvalidBytesAgainstLongerAscii", "a\xff", "a??"},
    {"LoneCombiningMarkAgainstAscii", "\xcc\x81", "x"},
};

class NameComparison : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(NameComparison, SameResultAsThePlainComparison)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(plain_same_name(c.stored, c.key), tree_paths::same_name(c.stored, c.key));
    EXPECT_EQ(plain_other_form(c.stored, c.key),
              tree_paths::other_form_of(c.stored, c.key, tree_paths::is_ascii(c.key)));
}

INSTANTIATE_TEST_SUITE_P(Table, NameComparison, ::testing::ValuesIn(name_cases), ruvedtest::CaseName());

TEST(NameComparisonShortcut, TheTableHoldsNamesThatReachAnAsciiKey)
{
    // Without them the table would not show the shortcut keeps true results.
    EXPECT_TRUE(tree_paths::same_name(kelvin, "K"));
    EXPECT_TRUE(tree_paths::same_name("a" + oxia + "b", "a`b"));
    EXPECT_TRUE(tree_paths::other_form_of(greek_question, ";", true));
    EXPECT_FALSE(tree_paths::other_form_of(kelvin, "k", true));
}

TEST(NameComparisonShortcut, EveryCharacterWithAnAsciiNormalFormIsLonger)
{
    // Each character alone and inside an ASCII name, against the ASCII text
    // it normalises to: the shortcut must never hide one. (A leading U+FEFF
    // is dropped by the conversion: shorter again.)
    int reaching_ascii = 0;
    // Starts at 0x80 because ASCII text is already its own normal form, and ends at the last
    // Unicode code point.
    for (char32_t code_point = 0x80; code_point <= 0x10FFFF; ++code_point) {
        if (code_point >= 0xD800 && code_point <= 0xDFFF)
            continue;
        for (const std::string& stored : {utf8_of(code_point), "x" + utf8_of(code_point) + "y"}) {
            const std::string normal = conversions::utf8_to_utf8formc(stored);
            if (!tree_paths::is_ascii(normal))
                continue;
            ++reaching_ascii;
            EXPECT_TRUE(tree_paths::other_form_of(stored, normal, true)) << std::hex << code_point;
            EXPECT_TRUE(tree_paths::same_name(stored, normal)) << std::hex << code_point;
        }
    }
    // Three characters in two positions give 6; without this floor the loop would also pass if no
    // name reached the checks.
    EXPECT_GE(reaching_ascii, 6) << "U+037E, U+1FEF and U+212A at least, alone and inside a name";
}

TEST(TreePathsLookups, FindEntriesStoredInAnotherForm)
{
    FolderInfoCustom folder;
    folder.id = 1;
    FileInfoCustom* plain = ruvedtest::add_file(&folder, "notes.txt", 10);
    FileInfoCustom* kelvin_file = ruvedtest::add_file(&folder, kelvin + ".txt", 11);
    FileInfoCustom* decomposed = ruvedtest::add_file(&folder, "caf" + e_acute_nfd, 12);
    FolderInfoCustom* sub = ruvedtest::add_folder(&folder, "Dossier" + oxia, 13);

    EXPECT_EQ(plain, tree_paths::file(&folder, "notes.txt"));
    EXPECT_EQ(kelvin_file, tree_paths::file(&folder, "K.txt"));
    EXPECT_EQ(decomposed, tree_paths::file(&folder, "caf" + e_acute_nfc));
    EXPECT_EQ(nullptr, tree_paths::file(&folder, "k.txt"));
    // The decomposed name begins with the bytes of cafe, but the combining mark belongs to its
    // last letter, so a prefix match would be wrong.
    EXPECT_EQ(nullptr, tree_paths::file(&folder, "cafe"));
    EXPECT_EQ(sub, tree_paths::sub_folder(&folder, "Dossier`"));
    EXPECT_EQ(nullptr, tree_paths::sub_folder(&folder, "Dossier"));
}

TEST(NormalisationCorrection, FindsTheStoredFormOfAnAsciiName)
{
    folders_manager::dispose();
    auto local = std::make_unique<FolderInfoCustom>();
    local->id = 1;
    FolderInfoCustom* folder = ruvedtest::add_folder(local.get(), "f", 20);
    ruvedtest::add_file(folder, "plain.txt", 21);
    ruvedtest::add_file(folder, kelvin + ".txt", 22);
    ruvedtest::add_file(folder, "caf" + e_acute_nfd, 23);
    ruvedtest::add_file(folder, "a" + oxia, 24);
    ruvedtest::add_file(folder, "a`", 25);
    auto remote = std::make_unique<FolderInfoCustom>();
    remote->id = 1;
    folders_manager* manager = folders_manager::get_instance();
    // std::move hands both trees over, so local and remote must not be used afterwards; the
    // queries below find the files through folder id 20.
    manager->add_manager(1, "/home/u/Ruved", std::move(local), std::move(remote));

    // A non-empty answer is the stored spelling to use in place of the asked one. An empty one
    // covers both an exact match and no match, so the result alone does not tell these apart.
    EXPECT_EQ(kelvin + ".txt", manager->correct_file_name_normalization(1, 20, "K.txt"));
    EXPECT_EQ("caf" + e_acute_nfd, manager->correct_file_name_normalization(1, 20, "caf" + e_acute_nfc));
    EXPECT_EQ("", manager->correct_file_name_normalization(1, 20, "plain.txt")) << "stored as asked";
    // Both a` and a followed by U+1FEF match this key once normalised; the exact one wins, so no
    // correction is reported.
    EXPECT_EQ("", manager->correct_file_name_normalization(1, 20, "a`")) << "one file of exactly that name";
    EXPECT_EQ("", manager->correct_file_name_normalization(1, 20, "k.txt"));
    EXPECT_EQ("", manager->correct_file_name_normalization(1, 20, "cafe"));
    folders_manager::dispose();
}

} // namespace

} // namespace RUVED_UNITY_ID
