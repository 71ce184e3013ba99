#pragma once

#include <QString>
#include <string>

class QWidget;

// What the activity views and dialogs share: texts, the platform's links
// and the desktop's file actions.
namespace activity {

// The text of a language key.
QString text(const char* key);
QString text(const std::string& key);

// Names the widget when it has no name yet.
void name_if_unnamed(QWidget* widget, const char* name);

// Opens an address that came from the configuration or the platform, only
// when it is https (or the platform's configured scheme) on the platform's
// own host; false otherwise, and nothing opens.
bool open_platform_url(const QString& address);
// Whether open_platform_url would open it.
bool is_platform_url(const QString& address);

// Opens a local file in its default program; an executable or a ".desktop"
// file is shown in the file manager instead, never run.
void open_local_file(const std::string& path);
// Shows the file in the file manager (the path travels as one argument).
void reveal_local_file(const std::string& path);
// Whether open_local_file shows the file instead of opening it.
bool opens_by_revealing(const std::string& path);

} // namespace activity
