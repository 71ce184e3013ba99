#pragma once

#include <QRect>
#include <string>

class QWidget;

// Where the system bar lies: edge 0 none, 1 top, 2 left, 3 right, 4 bottom,
// then its rectangle (inclusive screen pixels).
struct TaskbarPosition
{
    int edge = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The few questions asked of the desktop that are not file operations.
class osintegration
{
public:
    static TaskbarPosition get_taskbar_position(const QWidget* widget);
    // The rule behind get_taskbar_position, from the screen and its available area.
    static TaskbarPosition taskbar_position_from(const QRect& screen, const QRect& available);

    // Stored secrets are kept as Base64 text (no key enters it); both always true.
    static bool crypt_for_user(const std::string& value, std::string& out);
    static bool decrypt_for_user(const std::string& text, std::string& out);

    // Language code, underscore, country code, such as "fr_FR".
    static std::string get_os_locale_name();
    // Kept for the system version text; nothing calls it today.
    static std::string get_os_version();
};
