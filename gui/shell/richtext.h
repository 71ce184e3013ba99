#pragma once

#include <QString>
#include <QUrl>
#include <string>

// Values put into a rich-text message (paths, names, platform messages):
// shown as text, never read as markup.
namespace richtext {

QString escaped(const std::string& value);
// A plain text as rich text: escaped, its line breaks kept.
QString from_plain(const QString& text);
// Only web links leave the program; anything else a text holds is ignored.
bool openable_link(const QUrl& url);
// Opens a web link in the browser; false for any other link.
bool open_link(const QString& link);

} // namespace richtext
