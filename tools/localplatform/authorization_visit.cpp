/*
 * Builds the form body that submits a password to an authorization page, and keeps that password
 * in a file under the data directory. The first load creates the file with a random token and
 * later loads read it back. A failed load returns an empty string with the reason in why.
 */
#include "tools/localplatform/authorization_visit.h"

#include "tools/localplatform/platform_accounts.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruvedtest {

std::string percent_encode(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Negative char values would be undefined for isalnum and break the table index. Encoding
        // goes byte by byte: '&' (0x26) becomes %26 and cannot start another form field.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0f];
        }
    }
    return out;
}

AuthorizationVisit authorization_visit(const std::string& page_target, const std::string& password)
{
    AuthorizationVisit visit;
    visit.target = page_target;
    visit.body = "password=" + percent_encode(password);
    return visit;
}

std::string authorization_password_file(const std::string& data_dir)
{
    return data_dir + "/authorization-password";
}

std::string load_or_make_authorization_password(const std::string& data_dir, std::string& why)
{
    const std::string file = authorization_password_file(data_dir);
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        const std::string made = PlatformAccounts::random_token(18);
        // O_EXCL fails if the file has appeared since the first open, so an existing password is
        // never overwritten. Mode 0600 is what the permission check on later loads accepts.
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const std::string line = made + "\n";
        const bool written = fd >= 0 &&
                             ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                             ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!written) {
            why = "cannot write " + file + ": " + std::strerror(errno);
            return std::string();
        }
        return made;
    }
    if (fd < 0) {
        why = "cannot read " + file + ": " + std::strerror(errno);
        return std::string();
    }
    struct stat info = {};
    char buffer[256];
    const ssize_t got = ::fstat(fd, &info) == 0 ? ::read(fd, buffer, sizeof(buffer)) : -1;
    ::close(fd);
    // Any group or other bit refuses the file: 0640 & 077 leaves 040. The check uses the open
    // descriptor, so it concerns the very file that was read.
    if ((info.st_mode & 077) != 0 || info.st_uid != ::getuid()) {
        why = file + " may be read by others: not used";
        return std::string();
    }
    std::string password(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    // Drops the newline added at creation, so a reload returns the same password as the first
    // call.
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    if (password.empty())
        why = file + " is empty";
    return password;
}

} // namespace ruvedtest
