/*
 * Scans the window code on disk for quoted ":/" names and turns each distinct name into one
 * parameterised test: the resource must exist in the program and, if it counts as a picture, must
 * decode. The scan runs while gtest registers its cases, before any SetUp(), so it depends on the
 * source tree and not on loaded resources. Two plain tests guard the inputs: one fails when the
 * scan finds too little, the other when the .qrc files map a name more than once.
 */
#include "resources/resources_init.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Comes from the build as a string literal, so the tests need the source tree at that path when
// they run.
const QString source_dir = QStringLiteral(RUVED_SOURCE_DIR);

struct NamedResource
{
    std::string name;    // without ":/"
    std::string where;   // first source file that names it
    bool picture = true; // style sheets and texts are looked at as files only
};

std::ostream& operator<<(std::ostream& out, const NamedResource& r)
{
    return out << r.name << " (" << r.where << ")";
}

// Decides by folder prefix and suffix only. A name without an extension, such as
// "folder-selected", counts as a picture and must decode.
bool is_picture(const QString& name)
{
    return !name.startsWith(QStringLiteral("style/")) && !name.startsWith(QStringLiteral("Langs/")) &&
           !name.endsWith(QStringLiteral(".qss")) && !name.endsWith(QStringLiteral(".json"));
}

// Every ":/..." text literal of the window code; names built from a pattern
// ("%1") are expanded with the values the code gives them.
std::vector<NamedResource> named_in_gui()
{
    static const QRegularExpression literal(QStringLiteral("\":/([^\"]+)\""));
    // A name holding "%1" is replaced by one name per value, so each pattern adds five entries and
    // the pattern itself is not tested. A new value used by the window code has to be added here
    // to be covered.
    const std::map<QString, QStringList> expansions{
        {QStringLiteral("%1"),
         {QStringLiteral("info"), QStringLiteral("user"), QStringLiteral("folder"),
          QStringLiteral("bandwidth"), QStringLiteral("proxy")}}};
    // Keyed by name: emplace() ignores a name that is already there, so each resource gives one
    // case and keeps the first file that named it.
    std::map<QString, NamedResource> found;
    QDirIterator files(source_dir + QStringLiteral("/gui"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        // No test is running during registration that could fail here, so an unreadable file is
        // passed over.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        auto matches = literal.globalMatch(text);
        while (matches.hasNext()) {
            const QString name = matches.next().captured(1);
            QStringList names{name};
            for (const auto& expansion : expansions)
                if (name.contains(expansion.first)) {
                    names.clear();
                    for (const QString& value : expansion.second)
                        names << QString(name).replace(expansion.first, value);
                }
            // Cutting the root and its slash turns "/src/gui/a.cpp" under root "/src" into
            // "gui/a.cpp".
            for (const QString& one : names)
                found.emplace(one,
                              NamedResource{one.toStdString(), path.mid(source_dir.size() + 1).toStdString(),
                                            is_picture(one)});
        }
    }
    std::vector<NamedResource> out;
    for (const auto& entry : found)
        out.push_back(entry.second);
    return out;
}

class WindowResource : public ::testing::TestWithParam<NamedResource>
{
protected:
    void SetUp() override { init_ruved_resources(); }
};

TEST_P(WindowResource, ExistsAndLoads)
{
    const NamedResource& r = GetParam();
    const QString path = QStringLiteral(":/") + QString::fromStdString(r.name);
    // Stops the case here, so a missing file is not reported a second time as an undecodable
    // image.
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString() << " named in " << r.where;
    if (r.picture) {
        const QImage image(path);
        EXPECT_FALSE(image.isNull()) << path.toStdString() << " named in " << r.where;
    }
}

// gtest allows only letters, digits and underscores in case names, so "check-big-ico.png" becomes
// "check_big_ico_png". Names must still differ after this step, as gtest refuses duplicates. The
// cast is needed because isalnum() is undefined for negative char values.
std::string readable(const ::testing::TestParamInfo<NamedResource>& info)
{
    std::string out;
    for (const char c : info.param.name)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

INSTANTIATE_TEST_SUITE_P(Gui, WindowResource, ::testing::ValuesIn(named_in_gui()), readable);

TEST(WindowResources, TheWindowsNameSomePictures)
{
    // The scan itself: a broken pattern would make the table above empty.
    const auto named = named_in_gui();
    EXPECT_GT(named.size(), 40u);
    const auto has = [&](const char* name) {
        return std::any_of(named.begin(), named.end(),
                           [&](const NamedResource& r) { return r.name == name; });
    };
    EXPECT_TRUE(has("check-big-ico.png"));
    EXPECT_TRUE(has("folder-selected"));
}

TEST(WindowResources, EachNameIsMappedOnce)
{
    static const QRegularExpression entry(QStringLiteral("<file(?: alias=\"([^\"]*)\")?>([^<]*)</file>"));
    std::map<QString, QStringList> mapped;
    QDirIterator files(source_dir + QStringLiteral("/resources"), {QStringLiteral("*.qrc")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto matches = entry.globalMatch(QString::fromUtf8(file.readAll()));
        while (matches.hasNext()) {
            const auto match = matches.next();
            const QString name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
            // Each mapping is kept with its .qrc file and target, so a failure shows all the
            // places that claim the name.
            mapped[name] << QFileInfo(path).fileName() + QStringLiteral(": ") + match.captured(2);
        }
    }
    EXPECT_GT(mapped.size(), 50u);
    for (const auto& name : mapped)
        EXPECT_EQ(name.second.size(), 1)
            << name.first.toStdString() << " -> " << name.second.join(QStringLiteral(", ")).toStdString();
}

} // namespace

} // namespace RUVED_UNITY_ID
