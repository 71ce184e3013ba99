#pragma once

#include <QString>
#include <QStringList>
#include <string>

// Texts of the command server's replies.
namespace commandtext {

// A request line as received: white space trimmed, UTF-8 up to the first NUL,
// or the local 8-bit encoding when the bytes are not valid UTF-8.
QString decode_line(const QByteArray& line);

// The text of a language key.
QString translated(const char* key);

// A title or text placed into a reply whose items are quoted with "'" and
// separated by ";" or "|": those and "\" get a "\" before them.
QString escape_menu_text(const QString& text);

// The text as one JSON string, quotes included, written by rapidjson's writer.
std::string json_string(const std::string& text);

// The context-menu items.
void add_separator(QString& menu);
void add_choice(QString& menu, int id, const QString& title, bool enabled, const QString& icon);

// A decimal argument; any other text reads as 0.
long long to_number(const QString& text);
unsigned long long to_unsigned(const QString& text);

} // namespace commandtext
