/*
 * Checks how the program picks its language from the environment and how it looks up, fills and
 * merges its texts. Most cases set locale variables through ScopedEnv, call load_static_langs on
 * the shared instance and then read texts back by key. The instance outlives a case, so a case
 * that needs a given language sets the variable and loads again. A lookup that finds nothing gives
 * back the key itself, which is how the cases recognise a missing text.
 */
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "tests/support/file_wait.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using ruvedtest::ScopedEnv;
using ruvedtest::TempDir;

namespace {

// language is the code the manager settles on, logged_letters the two letters it writes to the
// log. They differ when the system language has no file of its own name: zh is logged but cn is
// chosen, de is logged but en is chosen.
struct LocaleCase
{
    const char* variable;
    const char* value;
    const char* language;
    const char* logged_letters;
    const char* seconds_text;
};

// GoogleTest finds this overload by the argument's namespace and uses it to print the parameter,
// so a failing row shows as LANG=de_DE.UTF-8 rather than as raw bytes.
void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.variable << "=" << c.value;
}

class LanguageChoice : public ::testing::TestWithParam<LocaleCase>
{
};

} // namespace

TEST_P(LanguageChoice, SelectsTheFileOfTheSystemLanguage)
{
    const LocaleCase& c = GetParam();
    TempDir dir;
    ScopedEnv all("LC_ALL", std::nullopt);
    ScopedEnv messages("LC_MESSAGES", std::nullopt);
    // Built after the two variables above are cleared, so a row that names LC_ALL sets it again,
    // and a row that names LANG is not overruled by an LC_ALL of the machine running the test.
    ScopedEnv value(c.variable, std::string(c.value));
    // The log file is set before the load because load_static_langs is what writes the language
    // line looked for below.
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(dir.child("log.txt")));

    internationalizationmanager* i18n = internationalizationmanager::get_instance();
    i18n->load_static_langs();
    EXPECT_EQ(c.language, i18n->get_language());
    EXPECT_EQ(c.seconds_text, i18n->get_translation_for("TV_GUI_ESTIMATE_SECS"));
    // Base texts stay French whatever the language.
    EXPECT_EQ("Il n'y a aucune tache de synchronisation.", i18n->get_translation_for("TV_NO_TASK_ERROR"));

    // The line end is part of the searched text, so the match cannot stop in the middle of a
    // longer language name.
    const std::string line = std::string("[APP] Langue : ") + c.logged_letters + "\n";
    const std::string log = ruvedtest::wait_for_content(dir.child("log.txt"), line);
    logger::dispose();
    EXPECT_NE(std::string::npos, log.find(line)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageChoice,
    ::testing::Values(LocaleCase{"LC_ALL", "fr_FR.UTF-8", "fr", "fr", "Quelques secondes restantes"},
                      LocaleCase{"LANG", "es_ES.UTF-8", "es", "es", "Quedan unos segundos"},
                      LocaleCase{"LANG", "pt_BR.UTF-8", "pt", "pt", "Faltam alguns segundos"},
                      LocaleCase{"LC_ALL", "zh_CN.UTF-8", "cn", "zh", "剩余几秒"},
                      LocaleCase{"LANG", "de_DE.UTF-8", "en", "de", "A few seconds left"},
                      LocaleCase{"LC_ALL", "en_US.UTF-8", "en", "en", "A few seconds left"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) {
        // GoogleTest needs a distinct name for each row, made of letters, digits and underscores.
        // The language alone would give en twice; with the logged letters in front the rows become
        // de_to_en and en_to_en.
        return std::string(info.param.logged_letters) + "_to_" + info.param.language;
    });

TEST(InternationalizationManager, LcAllWinsOverLang)
{
    ScopedEnv messages("LC_MESSAGES", std::nullopt);
    ScopedEnv lang("LANG", std::string("es_ES.UTF-8"));
    // Both variables are set and name different languages, so the result shows which one was read:
    // fr can only come from LC_ALL.
    ScopedEnv all("LC_ALL", std::string("fr_FR.UTF-8"));
    internationalizationmanager::get_instance()->load_static_langs();
    EXPECT_EQ("fr", internationalizationmanager::get_instance()->get_language());
}

TEST(InternationalizationManager, ChooseLanguageTable)
{
    // The letter case of the code does not matter (FR_ca gives fr) and the region is ignored
    // (pt_PT gives pt). Everything without a language of its own, including C and the empty
    // string, falls back to en.
    const std::pair<const char*, const char*> cases[] = {{"fr_FR", "fr"}, {"FR_ca", "fr"}, {"es_MX", "es"},
                                                         {"pt_PT", "pt"}, {"zh_TW", "cn"}, {"de_DE", "en"},
                                                         {"it_IT", "en"}, {"C", "en"},     {"", "en"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, internationalizationmanager::choose_language(c.first)) << c.first;
}

// Each argument in turn replaces the first %s left in the text as it then stands. For "%s-%s" with
// "x%s" and "y", the first step gives "x%s-%s"; the second fills the %s that came in with the
// argument and gives "xy-%s".
TEST(InternationalizationManager, FillsPlaceholdersInTurn)
{
    ScopedEnv all("LC_ALL", std::string("en_US"));
    internationalizationmanager* i18n = internationalizationmanager::get_instance();
    i18n->load_static_langs();
    EXPECT_EQ("Logué en tant que : A B.", i18n->get_translation_for("TV_AUTHENTICATION_INFOS", "A", "B"));
    // Missing argument: the placeholder stays.
    EXPECT_EQ("Logué en tant que : A %s.", i18n->get_translation_for("TV_AUTHENTICATION_INFOS", "A"));
    // Surplus argument: dropped.
    EXPECT_EQ("Logué en tant que : A B.",
              i18n->get_translation_for("TV_AUTHENTICATION_INFOS", std::string("A"), "B", "C"));
    // An argument holding "%s" is filled by the next one.
    EXPECT_EQ("xy-%s", i18n->replace_parameters("%s-%s", "x%s", "y"));
    // Only the pair %s is a placeholder: the lone percent sign before the bracket is kept, and no
    // doubling is needed to print it.
    EXPECT_EQ("(~50%)", i18n->replace_parameters("(~%s%)", "50"));
    EXPECT_EQ("plain", i18n->replace_parameters("plain"));
    // A missing key comes back unchanged, arguments dropped.
    EXPECT_EQ("NO_SUCH_KEY_%s", i18n->get_translation_for("NO_SUCH_KEY_%s", "z"));
}

TEST(InternationalizationManager, GetReturnsQString)
{
    ScopedEnv all("LC_ALL", std::string("fr_FR"));
    internationalizationmanager::get_instance()->load_static_langs();
    EXPECT_EQ(QString::fromUtf8("Quelques secondes restantes"),
              internationalizationmanager::get(QStringLiteral("TV_GUI_ESTIMATE_SECS")));
    EXPECT_EQ(QStringLiteral("UNKNOWN_KEY"), internationalizationmanager::get(QStringLiteral("UNKNOWN_KEY")));
}

TEST(InternationalizationManager, SetLanguageKeepsTheTexts)
{
    ScopedEnv all("LC_ALL", std::string("en_US"));
    internationalizationmanager* i18n = internationalizationmanager::get_instance();
    i18n->load_static_langs();
    // Only the language code changes here. The table still holds the texts loaded for en_US, so
    // showing French texts takes another load_static_langs.
    i18n->set_language("fr");
    EXPECT_EQ("fr", i18n->get_language());
    EXPECT_EQ("A few seconds left", i18n->get_translation_for("TV_GUI_ESTIMATE_SECS"));
}

TEST(InternationalizationManager, OtherLanguageFilesAndDetection)
{
    const internationalizationmanager* i18n = internationalizationmanager::get_instance();
    // This lookup reads the named language's file without merging it into the table, so it works
    // whatever language is in use. A language without a file and a key absent from the file both
    // give the key back.
    EXPECT_EQ("Ko", i18n->get_translation_for_language("TV_GUI_KILOBYTES", "fr"));
    EXPECT_EQ("TV_GUI_KILOBYTES", i18n->get_translation_for_language("TV_GUI_KILOBYTES", "it"));
    EXPECT_EQ("NOPE", i18n->get_translation_for_language("NOPE", "fr"));
    // Not loaded: the table stays empty.
    EXPECT_EQ("TV_GUI_KILOBYTES", i18n->get_translation_for("TV_GUI_KILOBYTES"));

    // "KB" is in the English and the Spanish files: English is tried first.
    EXPECT_EQ("en", i18n->detect_language_from_text("KB"));
    EXPECT_EQ("fr", i18n->detect_language_from_text("Ko"));
    EXPECT_EQ("cn", i18n->detect_language_from_text("剩余几秒"));
    EXPECT_EQ("", i18n->detect_language_from_text("Noch wenige Sekunden")); // German is never read
    EXPECT_EQ("", i18n->detect_language_from_text("nowhere at all"));
}

TEST(InternationalizationManager, MergeReplacesAndDisposeStartsFresh)
{
    internationalizationmanager* i18n = internationalizationmanager::get_instance();
    // Merging adds new keys and overwrites those already there: K goes from one to two while L is
    // simply added.
    i18n->merge_langs({{"K", "one"}});
    i18n->merge_langs({{"K", "two"}, {"L", "three"}});
    EXPECT_EQ("two", i18n->get_translation_for("K"));
    EXPECT_EQ("three", i18n->get_translation_for("L"));
    internationalizationmanager::dispose();
    // The instance is fetched again because dispose ended the one i18n points to. The new one has
    // no texts, so K comes back as its own key, and its language is en before any load.
    EXPECT_EQ("K", internationalizationmanager::get_instance()->get_translation_for("K"));
    EXPECT_EQ("en", internationalizationmanager::get_instance()->get_language());
}

} // namespace RUVED_UNITY_ID
