/*
 * Checks the fonts handed out by the single font manager and the fonts that Qt really draws with.
 * The first test reads the requested family and size from QFont, so it needs no font installed.
 * The second resolves a family name through QFontInfo and therefore depends on the free fonts
 * being present.
 */
#include "gui/fontmanager.h"

#include <QFontInfo>
#include <gtest/gtest.h>
#include <ostream>

namespace RUVED_UNITY_ID {

namespace {

TEST(FontManager, OneInstanceWithTheFiveFonts)
{
    fontmanager* manager = fontmanager::get_instance();
    EXPECT_EQ(fontmanager::get_instance(), manager);
    EXPECT_EQ(manager->getNormalFont().family(), QStringLiteral("Segoe UI Semilight"));
    EXPECT_EQ(manager->getNormalFont().pointSize(), 14);
    EXPECT_EQ(manager->getBig1Font().family(), QStringLiteral("Segoe UI Semilight"));
    EXPECT_EQ(manager->getBig1Font().pointSize(), 13);
    EXPECT_EQ(manager->getTiny1Font().family(), QStringLiteral("Segoe UI Semilight"));
    EXPECT_EQ(manager->getTiny1Font().pointSize(), 11);
    EXPECT_EQ(manager->getAlternateFont().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(manager->getAlternateFont().pointSize(), 12);
    EXPECT_EQ(manager->getAlternateTiny1Font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(manager->getAlternateTiny1Font().pointSize(), 11);
}

struct FamilyCase
{
    const char* name;
    const char* family;
    // The family Qt must resolve to, as opposed to family, which is the name asked for.
    const char* drawn_with;
};

// Cases print as their name.
void PrintTo(const FamilyCase& c, std::ostream* os)
{
    *os << c.name;
}

class FreeFamilies : public ::testing::TestWithParam<FamilyCase>
{
};

// The free fonts come from the setup script's fonts-open-sans.
TEST_P(FreeFamilies, NamedFamilyIsDrawnWithTheInstalledFreeFont)
{
    // The result is dropped: the call is there so that the manager exists before the font is
    // resolved, even when this test runs alone.
    fontmanager::get_instance();
    QFont font(QString::fromLatin1(GetParam().family));
    font.setPointSize(12);
    // QFont::family() would only echo the requested name; QFontInfo reports the font that was
    // matched.
    EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(GetParam().drawn_with));
}

INSTANTIATE_TEST_SUITE_P(
    Substitution, FreeFamilies,
    ::testing::Values(FamilyCase{"SegoeUi", "Segoe UI", "Open Sans"},
                      FamilyCase{"SegoeUiSemilight", "Segoe UI Semilight", "Open Sans Light"},
                      FamilyCase{"NunitoSans", "Nunito Sans", "Open Sans"}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

} // namespace

} // namespace RUVED_UNITY_ID
