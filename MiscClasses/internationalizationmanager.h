#pragma once

#include <QString>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Looks up the program's texts by key. The table is filled once at start-up
// (base French texts, overlaid by the language file of the system language)
// and only read afterwards, so lookups take no lock.
class internationalizationmanager
{
public:
    static internationalizationmanager* get_instance();
    static void dispose();

    internationalizationmanager(const internationalizationmanager&) = delete;
    internationalizationmanager& operator=(const internationalizationmanager&) = delete;

    void load_static_langs();

    // The text of key with each "%s" filled in turn; a missing key comes
    // back unchanged and the arguments are dropped.
    template <typename... Args>
    std::string get_translation_for(const std::string& key, const Args&... args) const
    {
        const auto found = table_.find(key);
        if (found == table_.end())
            return key;
        return fill(found->second, {std::string(args)...});
    }

    // Kept for filling a text already held; nothing calls it today.
    template <typename... Args>
    std::string replace_parameters(const std::string& text, const Args&... args) const
    {
        return fill(text, {std::string(args)...});
    }

    static QString get(const QString& key);

    std::string get_language() const;
    void set_language(const std::string& code);

    std::string get_translation_for_language(const std::string& key, const std::string& code) const;
    std::string detect_language_from_text(const std::string& text) const;
    void merge_langs(const std::map<std::string, std::string>& pairs);

    // The language code chosen for a system locale name such as "fr_FR".
    static std::string choose_language(const std::string& locale_name);

private:
    internationalizationmanager();

    static std::string fill(std::string text, std::initializer_list<std::string> args);
    static std::string read_resource(const std::string& path);
    static std::string language_file(const std::string& code);

    std::unordered_map<std::string, std::string> table_;
    // set_language may run during sign-in while other threads read the code.
    mutable std::mutex language_mutex_;
    std::string language_;
};
