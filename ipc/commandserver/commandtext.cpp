#include "ipc/commandserver/commandtext.h"

#include "MiscClasses/internationalizationmanager.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace commandtext {

QString decode_line(const QByteArray& line)
{
    const int zero = line.indexOf('\0');
    const QByteArray bytes = zero < 0 ? line : line.left(zero);
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes)
        return text;
    return QString::fromLocal8Bit(bytes);
}

QString translated(const char* key)
{
    return QString::fromStdString(internationalizationmanager::get_instance()->get_translation_for(key));
}

QString escape_menu_text(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == '\\' || c == '\'' || c == ';' || c == '|')
            out += '\\';
        out += c;
    }
    return out;
}

std::string json_string(const std::string& text)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

namespace {

void add_state(QString& menu, bool enabled, const QString& icon)
{
    if (!enabled)
        menu += " disabled";
    if (!icon.isEmpty())
        menu += " icon " + icon;
    menu += ';';
}

} // namespace

void add_separator(QString& menu)
{
    menu += "separator;";
}

void add_choice(QString& menu, int id, const QString& title, bool enabled, const QString& icon)
{
    menu += "choice " + QString::number(id) + " '" + escape_menu_text(title) + "'";
    add_state(menu, enabled, icon);
}

long long to_number(const QString& text)
{
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

unsigned long long to_unsigned(const QString& text)
{
    bool ok = false;
    const unsigned long long value = text.toULongLong(&ok, 10);
    return ok ? value : 0;
}

} // namespace commandtext
