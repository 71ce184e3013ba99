/*
 * Serves translated texts from JSON resource files through one shared instance. load_static_langs
 * fills the table from the base file and then lays the system language's file over it; lookups
 * read that table without a lock, so loading must end before other threads look anything up. One
 * mutex guards creating and freeing the instance, another only the language code. The per-language
 * query and the reverse search read their files afresh on each call and leave the table alone.
 */
#include "MiscClasses/internationalizationmanager.h"

#include "MiscClasses/jsonmethods.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/osintegration.h"
#include "MiscClasses/tolvaneconstants.h"
#include "resources/resources_init.h"

#include <QFile>
#include <memory>

namespace {

std::mutex& instance_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Call with instance_mutex() held: the pointer has no protection of its own. Being a local static,
// it is built on first use.
std::unique_ptr<internationalizationmanager>& instance_slot()
{
    static std::unique_ptr<internationalizationmanager> instance;
    return instance;
}

} // namespace

internationalizationmanager::internationalizationmanager() : language_(tolvaneconstants::DEFAULT_LANGUAGE) {}

internationalizationmanager* internationalizationmanager::get_instance()
{
    std::lock_guard<std::mutex> lock(instance_mutex());
    std::unique_ptr<internationalizationmanager>& slot = instance_slot();
    if (!slot)
        slot.reset(new internationalizationmanager());
    return slot.get();
}

// Pointers from get_instance() dangle after this. A later get_instance() starts with an empty
// table, so load_static_langs() has to run again before keys resolve.
void internationalizationmanager::dispose()
{
    std::lock_guard<std::mutex> lock(instance_mutex());
    instance_slot().reset();
}

std::string internationalizationmanager::read_resource(const std::string& path)
{
    init_ruved_resources();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

std::string internationalizationmanager::language_file(const std::string& code)
{
    return tolvaneconstants::LANG_RESOURCE_PREFIX + "-" + code + tolvaneconstants::LANG_RESOURCE_SUFFIX;
}

// Only the first two letters count, lowered as plain ASCII: "PT_br" gives "pt", "zh_TW" gives "cn"
// and "de_DE" the default. A shorter or empty name is no error, since substr stops at the end.
std::string internationalizationmanager::choose_language(const std::string& locale_name)
{
    std::string letters = locale_name.substr(0, 2);
    for (char& c : letters)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (letters == "fr" || letters == "es" || letters == "pt")
        return letters;
    // The locale names Chinese "zh"; our Chinese file carries the code "cn".
    if (letters == "zh" || letters == "cn")
        return "cn";
    return tolvaneconstants::DEFAULT_LANGUAGE;
}

void internationalizationmanager::load_static_langs()
{
    const std::string base =
        read_resource(tolvaneconstants::LANG_RESOURCE_PREFIX + tolvaneconstants::LANG_RESOURCE_SUFFIX);
    if (!base.empty()) {
        try {
            // Parsed before the clear, so an exception here leaves the earlier table whole.
            const std::map<std::string, std::string> pairs = jsonmethods::get_name_value_pairs(base);
            table_.clear();
            table_.insert(pairs.begin(), pairs.end());
        } catch (...) {
        }
    }

    std::string letters = osintegration::get_os_locale_name().substr(0, 2);
    for (char& c : letters)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    logger::log(std::string("[APP] Langue : ") + letters);

    const std::string code = choose_language(letters);
    set_language(code);

    std::string text = read_resource(language_file(code));
    // Only the texts fall back to English; language_ keeps the code set above.
    if (text.empty())
        text = read_resource(language_file("en"));
    if (!text.empty()) {
        try {
            // Keys the language file lacks keep their base text.
            merge_langs(jsonmethods::get_name_value_pairs(text));
        } catch (...) {
        }
    }
}

QString internationalizationmanager::get(const QString& key)
{
    const std::string text = get_instance()->get_translation_for(key.toUtf8().toStdString());
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string internationalizationmanager::get_language() const
{
    std::lock_guard<std::mutex> lock(language_mutex_);
    return language_;
}

void internationalizationmanager::set_language(const std::string& code)
{
    std::lock_guard<std::mutex> lock(language_mutex_);
    language_ = code;
}

std::string internationalizationmanager::get_translation_for_language(const std::string& key,
                                                                      const std::string& code) const
{
    const std::string text = read_resource(language_file(code));
    if (text.empty())
        return key;
    const std::map<std::string, std::string> pairs = jsonmethods::get_name_value_pairs(text);
    const auto found = pairs.find(key);
    return found == pairs.end() ? key : found->second;
}

// The file order settles ties: a text that is the same in English and French gives "en". The whole
// value must match exactly, and "" means no file has it.
std::string internationalizationmanager::detect_language_from_text(const std::string& text) const
{
    for (const char* code : {"en", "fr", "es", "cn", "pt"}) {
        const std::string content = read_resource(language_file(code));
        if (content.empty())
            continue;
        const std::map<std::string, std::string> pairs = jsonmethods::get_name_value_pairs(content);
        for (const auto& pair : pairs)
            if (pair.second == text)
                return code;
    }
    return std::string();
}

void internationalizationmanager::merge_langs(const std::map<std::string, std::string>& pairs)
{
    for (const auto& pair : pairs)
        table_[pair.first] = pair.second;
}

std::string internationalizationmanager::fill(std::string text, std::initializer_list<std::string> args)
{
    // Always search from the start: an argument holding "%s" is filled by
    // the next argument.
    for (const std::string& arg : args) {
        // "%s/%s" with "3" and "10" becomes "3/%s", then "3/10". Surplus arguments are dropped;
        // with too few, the remaining "%s" stay in the text.
        const std::string::size_type at = text.find("%s");
        if (at == std::string::npos)
            break;
        text.replace(at, 2, arg);
    }
    return text;
}
