/*
 * Checks the miscmethods helpers for text, files, program launches, desktop actions, versions and
 * random data. Many helpers edit the string they are given or append to a caller's vector, so the
 * tests start from known content to show what is kept. File errors are verified through the lines
 * they leave in a log inside a temporary folder. System actions go to substitutes placed in the
 * shared platform::services(), and a test that installs one resets the services before it ends.
 */
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "tests/support/file_wait.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using ruvedtest::TempDir;

TEST(MiscMethods, TextOperations)
{
    // An empty prefix or suffix matches any text, and a text shorter than the part looked for does
    // not match.
    EXPECT_TRUE(miscmethods::starts_with("abc", ""));
    EXPECT_TRUE(miscmethods::starts_with("abc", "ab"));
    EXPECT_FALSE(miscmethods::starts_with("a", "ab"));
    EXPECT_TRUE(miscmethods::ends_with("abc", ""));
    EXPECT_TRUE(miscmethods::ends_with("abc", "bc"));
    EXPECT_FALSE(miscmethods::ends_with("c", "bc"));
    EXPECT_TRUE(miscmethods::contains("abc", "b"));
    EXPECT_FALSE(miscmethods::contains("abc", "d"));

    // The three replace functions share one signature, so a row can carry the function to call
    // along with its input.
    struct Case
    {
        void (*op)(std::string&, const std::string&, const std::string&);
        const char *text, *what, *with, *expected;
    };
    // Replacing "a" with "aa" must give "aa-aa-aa": inserted text is not searched again, or the
    // replacement would never end. When nothing matches, the text stays as it was.
    const Case cases[] = {{miscmethods::replace_first, "a-a-a", "a", "bb", "bb-a-a"},
                          {miscmethods::replace_last, "a-a-a", "a", "bb", "a-a-bb"},
                          {miscmethods::replace_all, "a-a-a", "a", "aa", "aa-aa-aa"},
                          {miscmethods::replace_all, "xyz", "q", "r", "xyz"},
                          {miscmethods::replace_first, "xyz", "q", "r", "xyz"}};
    for (const Case& c : cases) {
        std::string text = c.text;
        c.op(text, c.what, c.with);
        EXPECT_EQ(c.expected, text);
    }

    // Only one suffix is taken off, even though the rest still ends in the same text.
    std::string s = "name.txt.txt";
    miscmethods::remove_suffix(s, ".txt");
    EXPECT_EQ("name.txt", s);
    s = "/a/b";
    miscmethods::remove_prefix(s, "/a");
    EXPECT_EQ("/b", s);
    miscmethods::remove_prefix(s, "/zz");
    EXPECT_EQ("/b", s);
    // The suffix is added only when it is not there yet, so a folder path never gets a second
    // slash here.
    s = "dir/";
    miscmethods::add_suffix(s, "/");
    EXPECT_EQ("dir/", s);
    s = "dir";
    miscmethods::add_suffix(s, "/");
    EXPECT_EQ("dir/", s);

    // The marker itself is kept, so "abc{x}" becomes "{x}". The output is written only when the
    // marker is found, which the starting text makes visible.
    std::string out = "untouched";
    EXPECT_TRUE(miscmethods::erase_all_before("abc{x}", "{", out));
    EXPECT_EQ("{x}", out);
    out = "untouched";
    EXPECT_FALSE(miscmethods::erase_all_before("abc", "{", out));
    EXPECT_EQ("untouched", out);
}

TEST(MiscMethods, ExplodeAndSubstring)
{
    // A separator at the end adds no empty piece, while one at the start or two in a row do. Empty
    // text gives no pieces at all.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a,b,", {"a", "b"}}, {",a", {"", "a"}}, {"", {}}, {"a,,b", {"a", "", "b"}}, {"abc", {"abc"}}};
    for (const auto& c : cases) {
        // The pieces are appended, so what the vector held before must still come first.
        std::vector<std::string> pieces{"kept"};
        miscmethods::explode(c.first, ',', pieces);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(expected, pieces) << c.first;
    }
    // Start and length count characters, not bytes: the first two characters of the accented
    // sample take three bytes. A start at the end of the text gives an empty result, and a length
    // of -1 means everything up to the end.
    EXPECT_EQ("fr", miscmethods::substring("fr_FR", 0, 2));
    EXPECT_EQ("", miscmethods::substring("fr_FR", 5, 2));
    EXPECT_EQ("_FR", miscmethods::substring("fr_FR", 2, -1));
    EXPECT_EQ("\xC3\xA9t", miscmethods::substring("\xC3\xA9t\xC3\xA9", 0, 2));
    EXPECT_EQ(3, miscmethods::string_length("\xC3\xA9t\xC3\xA9"));
    // One accented letter gives two elements, as many as it has UTF-8 bytes, whereas string_length
    // counts it as one.
    EXPECT_EQ(2u, miscmethods::stringToWString("\xC3\xA9").size());
}

TEST(MiscMethods, FirstLine)
{
    // The array has no terminating zero, so the function must stay within the size it is given.
    const char data[] = {'a', 'b', '\r', '\n', 'c', 'd'};
    // The pointer and the remaining size are computed before each call moves the position. The
    // first call goes from 0 to 4, past "ab" and both line-break characters, and the second
    // reaches 6, the end of the data.
    std::size_t position = 0;
    EXPECT_EQ("ab", miscmethods::get_first_line(data + position, sizeof(data) - position, position));
    EXPECT_EQ(4u, position);
    EXPECT_EQ("cd", miscmethods::get_first_line(data + position, sizeof(data) - position, position));
    EXPECT_EQ(6u, position);
    // With nothing left to read, the result is empty and the position stays where it is.
    EXPECT_EQ("", miscmethods::get_first_line(data + position, 0, position));
    EXPECT_EQ(6u, position);
}

TEST(MiscMethods, LoadAndWriteFiles)
{
    TempDir dir;
    ruvedtest::ScopedEnv all("LC_ALL", std::string("en_US"));
    internationalizationmanager::get_instance()->load_static_langs();
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(dir.child("log.txt")));

    // The zero byte in the middle shows that content is handled by length and does not stop there
    // like a C string.
    std::string big(5000, 'x');
    big[1234] = '\0';
    EXPECT_TRUE(miscmethods::write_file(dir.child("f.bin"), big));
    EXPECT_EQ(big, miscmethods::load_file(dir.child("f.bin")));
    // Writing a shorter text must drop the rest of the 5000 bytes already in the file.
    EXPECT_TRUE(miscmethods::write_file(dir.child("f.bin"), "short"));
    EXPECT_EQ("short", miscmethods::load_file(dir.child("f.bin")));
    EXPECT_TRUE(miscmethods::write_file(dir.child("empty"), ""));
    EXPECT_EQ("", miscmethods::load_file(dir.child("empty")));

    // The result is empty for an empty file and for a failed read alike, so only the log tells
    // them apart.
    EXPECT_EQ("", miscmethods::load_file(dir.child("refresher.info")));
    EXPECT_EQ("", miscmethods::load_file(dir.child("missing.txt")));
    EXPECT_FALSE(miscmethods::write_file(dir.child("no/such/folder/x"), "x"));
    // A folder opens for reading but cannot be read.
    EXPECT_EQ("", miscmethods::load_file(dir.path()));

    // The folder read is the last failure provoked, so its text is the one to wait for before the
    // logger is disposed.
    const std::string log = ruvedtest::wait_for_content(dir.child("log.txt"), "Erreur lors de la lecture");
    logger::dispose();
    // A missing refresher.info is passed over in silence, while any other missing name tried here
    // is logged. Read errors carry the tag "[Mis]" and write errors "[Misc]", so the two texts are
    // not interchangeable.
    EXPECT_EQ(std::string::npos, log.find("refresher.info"));
    EXPECT_NE(std::string::npos, log.find("[Mis] fina=\"" + dir.child("missing.txt") +
                                          "\" Impossible d'ouvrir le fichier local."));
    EXPECT_NE(std::string::npos, log.find("[Misc] fina=\"" + dir.child("no/such/folder/x") +
                                          "\" Impossible d'ouvrir le fichier local."));
    EXPECT_NE(std::string::npos,
              log.find("[Mis] fina=\"" + dir.path() + "\" Erreur lors de la lecture du fichier local."));
}

TEST(MiscMethods, ResourcesAndCompressionOfAFolder)
{
    // The same function reads paths starting with ":/", which Qt looks up in the resources built
    // into the program, and ordinary file paths. An unknown resource gives empty text.
    EXPECT_NE("", miscmethods::get_resource(":/Langs/baselang.json"));
    EXPECT_EQ("", miscmethods::get_resource(":/Langs/none.json"));
    TempDir dir;
    ruvedtest::write_file(dir.child("plain"), "plain file");
    EXPECT_EQ("plain file", miscmethods::get_resource(dir.child("plain")));

    TempDir files;
    ruvedtest::write_file(files.child("a.txt"), "alpha");
    ruvedtest::write_file(files.child("b.log"), "beta");
    // The suffix is added to the full name, so a.txt becomes a.txt.tvarch. After success only the
    // archives remain in the folder.
    EXPECT_TRUE(miscmethods::compress_all_files_in_folder(files.path(), ".tvarch", true));
    QStringList left =
        QDir(QString::fromStdString(files.path())).entryList(QDir::Files | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ((QStringList{"a.txt.tvarch", "b.log.tvarch"}), left);

    // A subfolder makes the whole call fail, and the plain file beside it must not have been
    // packed and deleted by then.
    TempDir mixed;
    ruvedtest::write_file(mixed.child("a.txt"), "alpha");
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(mixed.child("sub"))));
    EXPECT_FALSE(miscmethods::compress_all_files_in_folder(mixed.path(), ".tvarch", true));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(mixed.child("a.txt"))));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(mixed.child("sub"))));

    EXPECT_TRUE(miscmethods::compress_file(dir.child("plain"), dir.child("plain.z")));
    // The archive must be in the format qUncompress reads: a four-byte length followed by zlib
    // data.
    EXPECT_EQ(
        "plain file",
        qUncompress(QByteArray::fromStdString(ruvedtest::read_file(dir.child("plain.z")))).toStdString());
    EXPECT_FALSE(miscmethods::compress_file(dir.child("missing"), dir.child("x.z")));
    // A target on a full disk: the failure is reported.
    EXPECT_FALSE(miscmethods::compress_file(dir.child("plain"), "/dev/full"));
}

TEST(MiscMethods, FolderPackedOnAFullDiskKeepsItsFiles)
{
    TempDir files;
    ruvedtest::write_file(files.child("a.txt"), std::string(50000, 'a'));
    // The archive of a.txt cannot be written: the originals must stay.
    ASSERT_EQ(0, ::symlink("/dev/full", files.child("a.txt.tvarch").c_str()));
    // Opening /dev/full succeeds and only the writing fails. A source file may therefore be
    // deleted only after its archive has been written out completely, not merely opened.
    EXPECT_FALSE(miscmethods::compress_all_files_in_folder(files.path(), ".tvarch", true));
    EXPECT_EQ(std::string(50000, 'a'), ruvedtest::read_file(files.child("a.txt")));
}

TEST(MiscMethods, CommandsGoAsArgumentLists)
{
    auto launcher = std::make_shared<platform::recording_launcher>();
    platform::services().set_launcher(launcher);
    // The argument with a space must arrive as a single argument, which is why the list is passed
    // on without being joined into a command line.
    EXPECT_TRUE(miscmethods::execute_command("/bin/sh", std::vector<std::string>{"reboot.sh", "a b"}));
    EXPECT_TRUE(miscmethods::execute_command("/opt/helper", "uninstall", true, nullptr, true));
    EXPECT_TRUE(miscmethods::execute_command("/opt/updater"));
    // The refused launch is still recorded, which makes four calls in total.
    launcher->detached_answer = false;
    EXPECT_FALSE(miscmethods::execute_command("/opt/missing"));
    const auto calls = launcher->calls();
    ASSERT_EQ(4u, calls.size());
    EXPECT_EQ("/bin/sh", calls[0].program);
    EXPECT_EQ((std::vector<std::string>{"reboot.sh", "a b"}), calls[0].arguments);
    // A single text argument becomes a list of one, and leaving it out gives an empty list.
    EXPECT_EQ((std::vector<std::string>{"uninstall"}), calls[1].arguments);
    EXPECT_TRUE(calls[2].arguments.empty());
    EXPECT_TRUE(calls[0].detached);
    // The reset has to come before the last check, which would otherwise reach the recording
    // launcher.
    platform::services().reset();

    // The real launcher reports a program that does not exist.
    EXPECT_FALSE(miscmethods::execute_command("/nonexistent/program-of-nobody"));
}

TEST(MiscMethods, DesktopActions)
{
    auto desktop = std::make_shared<platform::recording_desktop>();
    platform::services().set_desktop(desktop);
    miscmethods::open_file("/tmp/a b.txt");
    // The quote and the words after it must pass through unchanged. Revealing a file is recorded
    // in its own list, so only three addresses are opened below.
    miscmethods::browse_to_file("/tmp/quote\" end tell.txt");
    miscmethods::mailto("ann@example.com", "Lien & partage?", "Voici: https://x/y?a=1&b=2\nMerci");
    miscmethods::mailto("", "", "only body");
    const auto opened = desktop->opened();
    ASSERT_EQ(3u, opened.size());
    EXPECT_EQ("file:///tmp/a%20b.txt", opened[0]);
    // Characters with a meaning in a URL are escaped in the subject and body, so the ampersand
    // inside the text becomes %26 and cannot start another field. A line feed becomes %0A.
    EXPECT_EQ("mailto:ann@example.com?subject=Lien%20%26%20partage%3F"
              "&body=Voici%3A%20https%3A%2F%2Fx%2Fy%3Fa%3D1%26b%3D2%0AMerci",
              opened[1]);
    // An empty subject is left out entirely, and the body then follows the question mark directly.
    EXPECT_EQ("mailto:?body=only%20body", opened[2]);
    EXPECT_EQ((std::vector<std::string>{"/tmp/quote\" end tell.txt"}), desktop->revealed());
    platform::services().reset();

    // In the recipients, commas and @ stay readable, but the question mark and equals sign are
    // escaped. Text given as an address thus cannot add a bcc field.
    EXPECT_EQ("mailto:a@x.org,b@y.org%3Fbcc%3Dz@w.org",
              miscmethods::mailto_url("a@x.org,b@y.org?bcc=z@w.org", "", ""));
    EXPECT_EQ("mailto:", miscmethods::mailto_url("", "", ""));
}

TEST(MiscMethods, SystemValues)
{
    // The directory ends in a slash, so a file name can be appended directly, and the program's
    // own path must begin with it.
    const std::string directory = miscmethods::get_application_directory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ('/', directory.back());
    const std::string path = miscmethods::get_application_path();
    EXPECT_EQ(0u, path.find(directory));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).isExecutable());

    auto info = std::make_shared<platform::fixed_system_info>();
    info->name = "e\xCC\x81-host";
    platform::services().set_system_info(info);
    EXPECT_EQ("e\xCC\x81-host", miscmethods::get_computer_name());
    platform::services().reset();

    const std::string date = miscmethods::get_date("%d/%m/%Y %H:%M:%S");
    // The date takes 10 characters, the space 1 and the time 8. The first slash is thus at index 2
    // and the first colon at index 13, after the two digits of the hour.
    ASSERT_EQ(19u, date.size());
    EXPECT_EQ('/', date[2]);
    EXPECT_EQ(':', date[13]);
    EXPECT_EQ(19u, miscmethods::get_date("%d.%m.%Y %H.%M.%S").size());

    // The total comes first and the part second: 50 of 200 is 25. A zero total is not caught, so
    // callers get infinity, or NaN when the part is zero as well.
    EXPECT_DOUBLE_EQ(25.0, miscmethods::get_percent(200, 50));
    EXPECT_TRUE(std::isinf(miscmethods::get_percent(0, 5)));
    EXPECT_TRUE(std::isnan(miscmethods::get_percent(0, 0)));
}

TEST(MiscMethods, CompareVersions)
{
    struct Case
    {
        version_tuple a, b;
        int expected;
    };
    // Parts compare as numbers from left to right: 25 is above 5, although as text it would sort
    // below, and 6.2.0 beats 6.1.1080 on the second part. The value 4000000000 does not fit a
    // signed 32-bit integer, so a signed comparison would turn the answer round.
    const Case cases[] = {{version_tuple(2, 1, 25), version_tuple(2, 1, 5), 1},
                          {version_tuple(1, 9, 9), version_tuple(2, 0, 0), -1},
                          {version_tuple(2, 1, 25), version_tuple(2, 1, 25), 0},
                          {version_tuple(6, 1, 1080), version_tuple(6, 2, 0), -1},
                          {version_tuple(4000000000u, 0, 0), version_tuple(1, 0, 0), 1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, miscmethods::compare_versions(c.a, c.b));
}

TEST(MiscMethods, RandomStrings)
{
    const std::string& alphabet = miscmethods::default_alphabet();
    // The opening brace occurs twice and the closing one is absent, so the set is not 95 different
    // characters. These checks hold the exact make-up in place.
    ASSERT_EQ(95u, alphabet.size());
    EXPECT_EQ(2, std::count(alphabet.begin(), alphabet.end(), '{'));
    EXPECT_EQ(0, std::count(alphabet.begin(), alphabet.end(), '}'));
    EXPECT_EQ(0u, alphabet.find("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!@#"));
    EXPECT_EQ(' ', alphabet.back());

    // Both length limits are included. With evenly drawn lengths, 300 rounds make it practically
    // certain that 6, 7 and 8 all turn up.
    std::set<std::size_t> lengths;
    for (int i = 0; i < 300; ++i) {
        const std::string s = miscmethods::generate_random_string(6, 8);
        lengths.insert(s.size());
        for (char c : s)
            ASSERT_NE(std::string::npos, alphabet.find(c));
    }
    EXPECT_EQ((std::set<std::size_t>{6, 7, 8}), lengths);
    EXPECT_EQ(32u, miscmethods::generate_random_string(32, 32).size());
    EXPECT_EQ(13u, miscmethods::generate_random_string(13, 13).size());

    // A caller's alphabet replaces the default one completely.
    const std::string hex = "0123456789abcdef";
    const std::string s = miscmethods::generate_random_string(64, 64, &hex);
    EXPECT_EQ(std::string::npos, s.find_first_not_of(hex));
    // 64 draws from 16 letters: the chance of seeing fewer than 8 distinct is negligible.
    EXPECT_GE(std::set<char>(s.begin(), s.end()).size(), 8u);

    const std::string empty;
    // Each pair is a minimum and a maximum: zero at either end, a reversed range and a negative
    // value are refused with empty text. So is an empty alphabet, as there is nothing to draw
    // from.
    const std::pair<int, int> refused[] = {{0, 5}, {5, 0}, {6, 5}, {-1, 3}};
    for (const auto& r : refused)
        EXPECT_EQ("", miscmethods::generate_random_string(r.first, r.second));
    EXPECT_EQ("", miscmethods::generate_random_string(3, 3, &empty));
}

TEST(MiscMethods, RandomNumbersAndXor)
{
    // Drawing five unique values from 1 to 5 must use each exactly once, which the sorted copy
    // shows. The 99 proves that results are appended.
    std::vector<unsigned int> numbers{99};
    ASSERT_TRUE(miscmethods::generate_unique_random_numbers(1, 5, 5, numbers));
    ASSERT_EQ(6u, numbers.size());
    EXPECT_EQ(99u, numbers[0]);
    std::vector<unsigned int> drawn(numbers.begin() + 1, numbers.end());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 3, 4, 5}), drawn);

    // Six unique values cannot come from five, and a reversed range has none. Both are refused
    // before the vector is touched.
    std::vector<unsigned int> untouched{7};
    EXPECT_FALSE(miscmethods::generate_unique_random_numbers(1, 5, 6, untouched));
    EXPECT_FALSE(miscmethods::generate_unique_random_numbers(5, 1, 1, untouched));
    EXPECT_EQ(std::vector<unsigned int>{7}, untouched);

    // The whole unsigned range, without a pool of four billion entries.
    std::vector<unsigned int> wide;
    // Both ends are included, so the range holds 4294967296 values. In 32 bits, high minus low
    // plus one would wrap to 0, so that count needs a wider type.
    ASSERT_TRUE(miscmethods::generate_unique_random_numbers(0, 4294967295u, 1000, wide));
    EXPECT_EQ(1000u, std::set<unsigned int>(wide.begin(), wide.end()).size());

    // The buffer starts as zeros, so an array left unfilled would show a single distinct value.
    unsigned char buffer[64] = {};
    miscmethods::generate_random_array(buffer, sizeof(buffer));
    EXPECT_GT(std::set<unsigned char>(buffer, buffer + 64).size(), 16u);

    const unsigned char data[] = {1, 2, 3, 4, 5};
    const unsigned char key[] = {0xff, 0x0f};
    unsigned char out[5];
    // The key repeats when it is shorter than the data: 1, 3 and 5 meet 0xff and give 0xfe, 0xfc
    // and 0xfa, while 2 and 4 meet 0x0f and give 0x0d and 0x0b.
    miscmethods::xor_array(data, 5, key, 2, out);
    const unsigned char expected[] = {0xfe, 0x0d, 0xfc, 0x0b, 0xfa};
    EXPECT_TRUE(std::equal(out, out + 5, expected));
}

} // namespace RUVED_UNITY_ID
