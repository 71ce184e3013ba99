// The language files are merged by hand from many changes; a key written
// twice silently keeps only one of its texts, so each file is checked whole.
#include "resources/resources_init.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <set>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

TEST(LanguageFiles, EachFileIsAnObjectWithEveryKeyOnce)
{
    init_ruved_resources();
    const QDir folder(QStringLiteral(":/Langs"));
    const QStringList names = folder.entryList({QStringLiteral("baselang*.json")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QByteArray bytes = file.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        rapidjson::Document document;
        document.Parse(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        ASSERT_FALSE(document.HasParseError()) << name.toStdString();
        ASSERT_TRUE(document.IsObject()) << name.toStdString();
        std::set<std::string> seen;
        for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
            const std::string key(it->name.GetString(), it->name.GetStringLength());
            EXPECT_TRUE(seen.insert(key).second) << name.toStdString() << " holds " << key << " twice";
            EXPECT_TRUE(it->value.IsString()) << name.toStdString() << " " << key;
        }
    }
}

} // namespace

} // namespace RUVED_UNITY_ID
