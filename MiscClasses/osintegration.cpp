/*
 * Answers desktop questions: it infers the system bar's edge by comparing a screen's full and
 * available areas, turns bytes into Base64 text and back, and builds the locale and system version
 * texts. The methods share no state, so they can be called in any order. The widget query only
 * picks a screen and leaves the geometry rule to a function of two rectangles.
 */
#include "MiscClasses/osintegration.h"

#include "MiscClasses/macoswrapper.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

TaskbarPosition osintegration::taskbar_position_from(const QRect& s, const QRect& a)
{
    TaskbarPosition pos;
    if (s.right() == 0 || s.bottom() == 0 || a.right() == 0 || a.bottom() == 0)
        return pos;
    if (a == s)
        return pos;
    // QRect's right and bottom are inclusive. A screen of 1920x1080 at the origin with 1920x1040
    // available has equal right edges (1919), so the bar is at the bottom: {4, 0, 1039, 1919,
    // 1079}.
    if (a.left() == 0 && a.top() == 0) {
        if (a.right() == s.right())
            return TaskbarPosition{4, 0, a.bottom(), s.right(), s.bottom()};
        return TaskbarPosition{3, a.right(), 0, s.right(), s.bottom()};
    }
    // Tested before the top edge, so when space is missing at both left and top, the left bar is
    // the one reported.
    if (a.left() > 0)
        return TaskbarPosition{2, 0, 0, a.left(), s.bottom()};
    return TaskbarPosition{1, 0, 0, s.right(), a.top()};
}

TaskbarPosition osintegration::get_taskbar_position(const QWidget* widget)
{
    QScreen* screen = nullptr;
    if (widget != nullptr && widget->window() != nullptr && widget->window()->windowHandle() != nullptr)
        screen = widget->window()->windowHandle()->screen();
    // A widget with no native window yet has no screen of its own; the one under its centre is
    // used, and failing that the primary one.
    if (screen == nullptr && widget != nullptr)
        screen = QGuiApplication::screenAt(widget->mapToGlobal(widget->rect().center()));
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return TaskbarPosition();
    return taskbar_position_from(screen->geometry(), screen->availableGeometry());
}

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

bool osintegration::crypt_for_user(const std::string& value, std::string& out)
{
    std::string encoded;
    encoded.reserve((value.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for values shorter than two
    // bytes.
    for (; i + 2 < value.size(); i += 3) {
        // The casts stop a negative char from spreading its sign bits over the other bytes. "Man"
        // gives 0x4D616E, split into 19, 22, 5 and 46, which is "TWFu".
        const unsigned int n = (static_cast<unsigned char>(value[i]) << 16) |
                               (static_cast<unsigned char>(value[i + 1]) << 8) |
                               static_cast<unsigned char>(value[i + 2]);
        encoded.push_back(kAlphabet[(n >> 18) & 63]);
        encoded.push_back(kAlphabet[(n >> 12) & 63]);
        encoded.push_back(kAlphabet[(n >> 6) & 63]);
        encoded.push_back(kAlphabet[n & 63]);
    }
    const std::size_t rest = value.size() - i;
    // One left-over byte yields two characters and "==", two yield three and "=": "M" becomes
    // "TQ==".
    if (rest > 0) {
        unsigned int n = static_cast<unsigned char>(value[i]) << 16;
        if (rest == 2)
            n |= static_cast<unsigned char>(value[i + 1]) << 8;
        encoded.push_back(kAlphabet[(n >> 18) & 63]);
        encoded.push_back(kAlphabet[(n >> 12) & 63]);
        encoded.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
        encoded.push_back('=');
    }
    out = encoded;
    return true;
}

bool osintegration::decrypt_for_user(const std::string& text, std::string& out)
{
    // Decoding stops at the first "=" or character outside the alphabet.
    std::string decoded;
    unsigned int bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = base64_value(c);
        if (v < 0)
            break;
        bits = (bits << 6) | static_cast<unsigned int>(v);
        if (++count == 4) {
            decoded.push_back(static_cast<char>((bits >> 16) & 0xff));
            decoded.push_back(static_cast<char>((bits >> 8) & 0xff));
            decoded.push_back(static_cast<char>(bits & 0xff));
            bits = 0;
            count = 0;
        }
    }
    // Two left-over characters carry 12 bits and three carry 18, so the shifts drop the 4 or 2
    // padding bits: "TQ" gives 1232, and 1232 >> 4 is 77, "M". A single left-over character holds
    // only 6 bits and adds nothing.
    if (count == 2) {
        decoded.push_back(static_cast<char>((bits >> 4) & 0xff));
    } else if (count == 3) {
        decoded.push_back(static_cast<char>((bits >> 10) & 0xff));
        decoded.push_back(static_cast<char>((bits >> 2) & 0xff));
    }
    out = decoded;
    return true;
}

std::string osintegration::get_os_locale_name()
{
    // The messages category decides the interface language: LC_ALL, then
    // LC_MESSAGES, then LANG, as the C library resolves it.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so the next one is tried.
        if (value == nullptr || *value == '\0')
            continue;
        std::string locale(value);
        const std::string::size_type cut = locale.find_first_of(".@");
        if (cut != std::string::npos)
            locale.erase(cut);
        // Leaves the loop instead of trying the next variable, because a set variable outranks
        // those after it; Qt's system locale then answers.
        if (locale.empty() || locale == "C" || locale == "POSIX")
            break;
        return locale;
    }
    return QLocale::system().name().toUtf8().toStdString();
}

std::string osintegration::get_os_version()
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    macoswrapper::get_mac_os_x_version(major, minor, patch);
    std::string text = "macOS " + std::to_string(major) + "." + std::to_string(minor);
    if (patch > 0)
        text += "." + std::to_string(patch);
    return text;
}
