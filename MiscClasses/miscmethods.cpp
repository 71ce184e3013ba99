/*
 * Collects helpers for text, whole files, compression, desktop requests, dates, versions and
 * random data. The replace, remove and add functions edit the caller's string in place, while the
 * others return a new value or fill an out parameter. load_file and write_file log their failures
 * and report them through the return value. Random strings and numbers are drawn through
 * random_below, which takes its bytes from OpenSSL; a failure there is thrown as
 * std::runtime_error, so no caller goes on with unfilled data. Program starts and URLs are handed
 * to platform::services().
 */
#include "MiscClasses/miscmethods.h"

#include "MiscClasses/Compression.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/tolvaneconstants.h"
#include "platform/launcher.h"
#include "platform/services.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <boost/filesystem/operations.hpp>
#include <ctime>
#include <memory>
#include <openssl/rand.h>
#include <stdexcept>
#include <unordered_map>

namespace {

void log_error(const std::string& text)
{
    logger::get_instance()->log(text, LoggingLevel::ERROR, guilogging::NO_GUI);
}

std::string translate(const std::string& key, const std::string& a)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, a);
}

std::string translate(const std::string& key, const std::string& a, const std::string& b)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, a, b);
}

void random_bytes(unsigned char* buffer, std::size_t count)
{
    while (count > 0) {
        // RAND_bytes takes its count as an int, so large requests are cut into pieces of at most
        // 1048576 bytes: 3000000 bytes take two full pieces and one of 902848.
        const int chunk = count > 1 << 20 ? 1 << 20 : static_cast<int>(count);
        if (RAND_bytes(buffer, chunk) != 1)
            throw std::runtime_error("RAND_bytes failed");
        buffer += chunk;
        count -= static_cast<std::size_t>(chunk);
    }
}

} // namespace

bool miscmethods::starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0 && text.size() >= prefix.size();
}

bool miscmethods::ends_with(const std::string& text, const std::string& suffix)
{
    // The size test has to come first: for a longer suffix the unsigned subtraction would wrap and
    // compare would throw std::out_of_range.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool miscmethods::contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

void miscmethods::replace_first(std::string& text, const std::string& what, const std::string& with)
{
    // find reports an empty pattern at position 0, so without this test the new text would be put
    // in front.
    if (what.empty())
        return;
    const std::string::size_type at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
}

void miscmethods::replace_last(std::string& text, const std::string& what, const std::string& with)
{
    if (what.empty())
        return;
    const std::string::size_type at = text.rfind(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
}

void miscmethods::replace_all(std::string& text, const std::string& what, const std::string& with)
{
    // An empty pattern matches at each position, and the loop below might never end.
    if (what.empty())
        return;
    std::string::size_type at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        // The search goes on behind the inserted text, so replacing "a" with "aa" ends, and
        // inserted text is never replaced again. Matches do not overlap: in "aaa", "aa" to "b"
        // gives "ba".
        at += with.size();
    }
}

void miscmethods::remove_prefix(std::string& text, const std::string& prefix)
{
    if (starts_with(text, prefix))
        text.erase(0, prefix.size());
}

// Takes off one copy at most: "a.x.x" without ".x" is "a.x".
void miscmethods::remove_suffix(std::string& text, const std::string& suffix)
{
    if (ends_with(text, suffix))
        text.erase(text.size() - suffix.size());
}

// Repeating the call changes nothing, as the suffix is then already there.
void miscmethods::add_suffix(std::string& text, const std::string& suffix)
{
    if (!ends_with(text, suffix))
        text += suffix;
}

// The marker itself is kept: "ab=cd" with "=" gives "=cd". Without a match, out is left alone.
bool miscmethods::erase_all_before(const std::string& text, const std::string& marker, std::string& out)
{
    const std::string::size_type at = text.find(marker);
    if (at == std::string::npos)
        return false;
    out = text.substr(at);
    return true;
}

// Appends to pieces without clearing it. Empty pieces between separators are kept but one after a
// final separator is not: "a;;b" gives "a", "" and "b", while "a;" gives only "a". An empty text
// adds nothing.
void miscmethods::explode(const std::string& text, char separator, std::vector<std::string>& pieces)
{
    std::string::size_type start = 0;
    while (start < text.size()) {
        const std::string::size_type at = text.find(separator, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string miscmethods::substring(const std::string& text, int start, int length)
{
    // Positions count UTF-16 units, not bytes, so a two-byte letter such as "é" is one step:
    // "héllo" from 1 for 2 is "él". A character outside the basic plane takes two steps. A
    // negative length means up to the end.
    const QString decoded = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    if (start < 0 || start >= decoded.size())
        return std::string();
    return decoded.mid(start, length < 0 ? -1 : length).toUtf8().toStdString();
}

// The buffer needs no terminator, and position is advanced by the bytes used, not set, so a caller
// can add up its way through a text. For "ab\r\ncd" the line is "ab" and position grows by 4. Each
// carriage return is dropped, wherever it stands in the line. With length 0 the line is empty and
// position stays put.
std::string miscmethods::get_first_line(const char* buffer, std::size_t length, std::size_t& position)
{
    std::string line;
    std::size_t i = 0;
    for (; i < length; ++i) {
        if (buffer[i] == '\n') {
            ++i;
            break;
        }
        if (buffer[i] != '\r')
            line.push_back(buffer[i]);
    }
    position += i;
    return line;
}

// Counts UTF-16 units as substring does, so the results can serve as its positions.
int miscmethods::string_length(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size())).size();
}

std::wstring miscmethods::stringToWString(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    // Each byte becomes one wide character; UTF-8 is not decoded, so "é" gives two. The step
    // through unsigned char keeps bytes from 0x80 up positive where char is signed: 0xE9 stays
    // 0xE9 and is not sign-extended.
    for (char c : text)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

// A failure and an empty file both return "", so a caller who must tell them apart needs another
// check. Text read before an error is thrown away, never returned in part.
std::string miscmethods::load_file(const std::string& path)
{
    fileaccess file;
    if (!file.open(path, fileopenmode::READ, filesharemode::EXCLUSIVE, filecreatemode::OPEN_EXISTING)) {
        // A refresher info file that cannot be opened is no error worth a log line; other paths
        // are logged.
        if (!contains(path, tolvaneconstants::REFRESHER_INFO_FILE_NAME))
            log_error(translate("TV2_OPEN_FILE_ERROR", "Mis", path));
        return std::string();
    }
    fileaccess_closer closer(file);
    std::string content;
    char chunk[512];
    while (!file.eof()) {
        std::size_t count = 0;
        // A read that succeeds with no bytes before the end counts as an error too, otherwise the
        // loop could spin forever.
        if (!file.read(chunk, sizeof(chunk), &count) || count == 0) {
            if (file.eof())
                break;
            log_error(translate("TV2_READING_FILE_ERROR", "Mis", path));
            return std::string();
        }
        content.append(chunk, count);
    }
    return content;
}

bool miscmethods::write_file(const std::string& path, const std::string& content)
{
    fileaccess file;
    if (!file.open(path, fileopenmode::WRITE, filesharemode::EXCLUSIVE, filecreatemode::CREATE_ALWAYS)) {
        log_error(translate("TV2_OPEN_FILE_ERROR", "Misc", path));
        return false;
    }
    fileaccess_closer closer(file);
    std::size_t written = 0;
    // A short write counts as a failure even when the call itself reports success.
    if (file.write(content.data(), content.size(), &written) && written == content.size())
        return true;
    log_error(translate("TV2_WRITING_FILE_ERROR", path));
    return false;
}

std::string miscmethods::get_resource(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

bool miscmethods::compress_all_files_in_folder(const std::string& folder, const std::string& extension,
                                               bool delete_after)
{
    (void)extension; // the archives always take ".tvarch"
    const QString qfolder = QString::fromStdString(folder);
    std::vector<std::string> entries;
    // The entries are listed before packing, so whatever the packing adds to the folder is not on
    // the list and survives the clean-up. Deletion waits for a successful packing; if it fails,
    // the originals stay.
    if (delete_after) {
        const QFileInfoList list = QDir(qfolder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : list)
            entries.push_back(entry.absoluteFilePath().toStdString());
    }
    const bool packed = Compression::compressFiles(qfolder);
    if (packed && delete_after)
        for (const std::string& entry : entries)
            genericfilesystem::delete_file_or_folder(entry, false, false);
    return packed;
}

bool miscmethods::compress_file(const std::string& source, const std::string& target)
{
    // The source is opened first, so a missing one fails before the target is touched.
    QFile in(QString::fromStdString(source));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QFile out;
    if (!Compression::openPrivateFile(QString::fromStdString(target), out))
        return false;
    // qCompress puts the uncompressed size in four bytes ahead of the zlib data, so the target has
    // to be read back with qUncompress or those bytes skipped. The source is held in memory whole.
    const QByteArray packed = qCompress(in.readAll(), 9);
    // A target the disk could not take whole is not a success.
    return in.error() == QFileDevice::NoError && out.write(packed) == packed.size() && out.flush();
}

bool miscmethods::execute_command(const std::string& program, const std::vector<std::string>& arguments,
                                  bool wait, int* status, bool flag)
{
    (void)wait;
    (void)status;
    (void)flag;
    return platform::services().launcher()->start_detached(program, arguments);
}

bool miscmethods::execute_command(const std::string& program, const std::string& parameter, bool wait,
                                  int* status, bool flag)
{
    // An empty parameter means no argument at all; pushing it would hand the program one empty
    // argument.
    std::vector<std::string> arguments;
    if (!parameter.empty())
        arguments.push_back(parameter);
    return execute_command(program, arguments, wait, status, flag);
}

void miscmethods::open_file(const std::string& path)
{
    platform::services().desktop()->open_url(
        QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString());
}

void miscmethods::browse_to_file(const std::string& path)
{
    platform::services().desktop()->reveal(path);
}

// Only the parts that are given appear, and the first of them takes the "?". Subject "x" and body
// "y" without an address give "mailto:?subject=x&body=y"; the body alone gives "mailto:?body=y".
std::string miscmethods::mailto_url(const std::string& to, const std::string& subject,
                                    const std::string& body)
{
    std::string url = "mailto:";
    if (!to.empty()) {
        // Keep the address readable; anything that could start a query is encoded.
        std::string encoded = conversions::url_encode(to);
        replace_all(encoded, "%40", "@");
        replace_all(encoded, "%2C", ",");
        url += encoded;
    }
    bool query = false;
    if (!subject.empty()) {
        url += "?subject=" + conversions::url_encode(subject);
        query = true;
    }
    if (!body.empty())
        url += std::string(query ? "&" : "?") + "body=" + conversions::url_encode(body);
    return url;
}

void miscmethods::mailto(const std::string& to, const std::string& subject, const std::string& body)
{
    platform::services().desktop()->open_url(mailto_url(to, subject, body));
}

std::string miscmethods::get_application_directory()
{
    return genericfilesystem::make_preferred_path(platform::executable_directory() + "/");
}

std::string miscmethods::get_application_path()
{
    boost::system::error_code ec;
    // On Linux this link names the running program's file whatever the working directory or the
    // name it was started by.
    const boost::filesystem::path exe = boost::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::string();
    return genericfilesystem::make_preferred_path(exe.string());
}

std::string miscmethods::get_computer_name()
{
    return macoswrapper::get_computer_name();
}

std::string miscmethods::get_date(const std::string& format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char buffer[256];
    // strftime returns 0 when the text and its terminator do not fit in the 256 bytes, and the
    // buffer's content is then unspecified. Building the string from the returned count gives ""
    // in that case.
    const std::size_t written = std::strftime(buffer, sizeof(buffer), format.c_str(), &local);
    return std::string(buffer, written);
}

// The whole comes first: a total of 200 and a part of 50 give 25.
double miscmethods::get_percent(double total, double part)
{
    return part / total * 100.0;
}

// The first differing field decides and later ones are not looked at: 1.4.0 against 1.3.9 gives 1,
// because 4 is greater than 3. Equal versions give 0.
int miscmethods::compare_versions(const version_tuple& a, const version_tuple& b)
{
    if (a.get<0>() != b.get<0>())
        return a.get<0>() > b.get<0>() ? 1 : -1;
    if (a.get<1>() != b.get<1>())
        return a.get<1>() > b.get<1>() ? 1 : -1;
    if (a.get<2>() != b.get<2>())
        return a.get<2>() > b.get<2>() ? 1 : -1;
    return 0;
}

const std::string& miscmethods::default_alphabet()
{
    // The left brace twice and no right brace: the established 95-character set.
    static const std::string alphabet = std::string("abcdefghijklmnopqrstuvwxyz"
                                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                    "1234567890"
                                                    "!@#$%^&*()`~-_=+[{]{\\|;:'\",<.>/? ");
    return alphabet;
}

// Returns a value from 0 to bound - 1; bounds of 0 and 1 both give 0 without drawing.
std::uint64_t miscmethods::random_below(std::uint64_t bound)
{
    if (bound <= 1)
        return 0;
    // Rejection sampling keeps the draw uniform.
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % bound);
    // The limit is a multiple of bound, so below it each remainder occurs equally often. For a
    // bound of 10 the largest 64-bit value ends in 5, so the limit is that value less 5, and a
    // draw at or above it is thrown away and repeated. A plain modulo would favour the small
    // remainders.
    for (;;) {
        std::uint64_t value = 0;
        random_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value));
        if (value < limit)
            return value % bound;
    }
}

std::string miscmethods::generate_random_string(int min, int max, const std::string* alphabet)
{
    if (min < 1 || max < 1 || max < min)
        return std::string();
    const std::string& letters = alphabet != nullptr ? *alphabet : default_alphabet();
    if (letters.empty())
        return std::string();
    // Both ends are possible: with 8 and 12, random_below(5) adds 0 to 4. Since min is at least 1
    // and max no smaller, the subtraction cannot overflow.
    const std::size_t length =
        static_cast<std::size_t>(min) + random_below(static_cast<std::uint64_t>(max - min) + 1);
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(letters[random_below(letters.size())]);
    return out;
}

void miscmethods::generate_random_array(unsigned char* buffer, std::size_t count)
{
    if (buffer != nullptr && count > 0)
        random_bytes(buffer, count);
}

// Draws distinct numbers from low to high, both included, and appends them to what the vector
// already holds; older entries are not compared. Impossible requests return false before anything
// is added.
bool miscmethods::generate_unique_random_numbers(unsigned int low, unsigned int high, unsigned int count,
                                                 std::vector<unsigned int>& numbers)
{
    if (high < low)
        return false;
    // Widened to 64 bits because the full unsigned range has 4294967296 values, which would wrap
    // to 0 in 32 bits.
    const std::uint64_t range = static_cast<std::uint64_t>(high) - low + 1;
    if (count > range)
        return false;
    // A virtual pool [0, range): only the swapped slots are stored, so a wide
    // range costs memory in proportion to count, not to the range.
    std::unordered_map<std::uint64_t, std::uint64_t> moved;
    auto slot = [&moved](std::uint64_t index) {
        const auto found = moved.find(index);
        return found == moved.end() ? index : found->second;
    };
    std::uint64_t size = range;
    for (unsigned int drawn = 0; drawn < count; ++drawn) {
        // Each drawn slot is refilled from the last one and the pool shrinks, so no number comes
        // twice and no draw is wasted. With 5 to 8 the pool has 4 slots: index 1 gives 6, and slot
        // 1 then holds 3. If index 1 comes up again it gives 8, and slot 1 takes over 2.
        const std::uint64_t index = random_below(size);
        numbers.push_back(static_cast<unsigned int>(low + slot(index)));
        moved[index] = slot(size - 1);
        --size;
    }
    return true;
}

// The key repeats over the data, so with a 3-byte key byte 4 uses key[1]. Applying the same key
// again restores the input. out must have room for length bytes and may be the data buffer itself,
// since each byte is read before it is written.
void miscmethods::xor_array(const unsigned char* data, std::size_t length, const unsigned char* key,
                            std::size_t key_length, unsigned char* out)
{
    // An empty key would make the modulo below divide by zero; out is then left unwritten.
    if (key_length == 0)
        return;
    for (std::size_t i = 0; i < length; ++i)
        out[i] = data[i] ^ key[i % key_length];
}
