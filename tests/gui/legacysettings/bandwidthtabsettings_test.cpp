/*
 * Drives the bandwidth page through its named widgets: the fixture builds the page, the tests load
 * a userconfig with init_content, click and type, then read the result with get_settings. The
 * configuration and the settings read back hold bytes while the fields show kilobytes, so the
 * tests check the factor of 1024 in both directions. Two parameterised suites cover the shown
 * number and the edits a field takes or refuses. The last test calls the validator directly,
 * without a page.
 */
#include "gui/legacysettings/bandwidthtabsettings.h"
#include "gui/legacysettings/bcintvalidator.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

class BandwidthTab : public legacytest::LegacyFixture
{
protected:
    // The name has to match both the object name and the widget class, because findChild gives
    // null otherwise and the tests use the result at once.
    QCheckBox* box(const char* name) { return tab->findChild<QCheckBox*>(QLatin1String(name)); }
    QLineEdit* field(const char* name) { return tab->findChild<QLineEdit*>(QLatin1String(name)); }
    QLabel* unit(const char* name) { return tab->findChild<QLabel*>(QLatin1String(name)); }

    // Built after the fixture has loaded the language resources.
    void SetUp() override
    {
        LegacyFixture::SetUp();
        built = std::make_unique<BandwidthTabSettings>(nullptr);
        tab = built.get();
    }
    // built owns the page and tab is a plain pointer into it. As a member of the derived class the
    // page is destroyed before the base fixture's own members.
    std::unique_ptr<BandwidthTabSettings> built;
    BandwidthTabSettings* tab = nullptr;
};

TEST_F(BandwidthTab, BuiltButNotLoadedShowsEmptyEnabledFields)
{
    EXPECT_FALSE(box("cbLimitUpload")->isChecked());
    EXPECT_FALSE(box("cbLimitDownload")->isChecked());
    EXPECT_TRUE(field("leLimitUpload")->text().isEmpty());
    EXPECT_TRUE(field("leLimitUpload")->isEnabled());
    EXPECT_EQ(unit("lLimitUpload")->text(), QStringLiteral("KB/s"));
}

// The shown 1 reads back as 1 * 1024 = 1024 bytes although no limit is set, so the two flags, not
// the numbers, tell whether a limit applies.
TEST_F(BandwidthTab, NoLimitsLoadDisabledShowingOneAndReadBackAs1024)
{
    tab->init_content(userconfig());
    for (const char* name : {"leLimitUpload", "leLimitDownload"}) {
        EXPECT_FALSE(field(name)->isEnabled()) << name;
        EXPECT_EQ(field(name)->text(), QStringLiteral("1")) << name;
    }
    EXPECT_FALSE(unit("lLimitUpload")->isEnabled());
    const bandwidthsettings read = tab->get_settings();
    EXPECT_FALSE(read.limitUpload);
    EXPECT_FALSE(read.limitDownload);
    EXPECT_EQ(read.uploadLimit, 1024u);
    EXPECT_EQ(read.downloadLimit, 1024u);
}

struct LoadCase
{
    std::string name;
    // A double holds byte counts past 32 bits, as the 5120000000 case needs.
    double bytes;
    QString shown;
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const LoadCase& c)
{
    return out << c.name;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second testing::Test
// beside the one BandwidthTab already has.
class LimitShown : public BandwidthTab, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(LimitShown, InKilobytesRoundedDown)
{
    userconfig config;
    config.limitUpload = true;
    config.maxUpload = GetParam().bytes;
    tab->init_content(config);
    EXPECT_TRUE(box("cbLimitUpload")->isChecked());
    EXPECT_TRUE(field("leLimitUpload")->isEnabled());
    EXPECT_EQ(field("leLimitUpload")->text(), GetParam().shown);
}

// Division by 1024 drops the rest: 1500 / 1024 = 1.46 shows 1, and 1023 shows 0. A loaded 0 is
// shown even though the FieldEdit cases refuse a typed one.
INSTANTIATE_TEST_SUITE_P(Load, LimitShown,
                         ::testing::Values(LoadCase{"hundred_kilobytes", 102400, "100"},
                                           LoadCase{"one_and_a_half", 1500, "1"},
                                           LoadCase{"below_one_kilobyte", 1023, "0"},
                                           LoadCase{"above_32_bits", 5120000000.0, "5000000"}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_F(BandwidthTab, TypedKilobytesReadBackAsBytesIn64Bits)
{
    tab->init_content(userconfig());
    box("cbLimitUpload")->click();
    EXPECT_TRUE(field("leLimitUpload")->isEnabled());
    EXPECT_TRUE(unit("lLimitUpload")->isEnabled());
    // Selecting everything lets the first key replace the loaded 1; otherwise the digits would be
    // added to it.
    field("leLimitUpload")->selectAll();
    QTest::keyClicks(field("leLimitUpload"), QStringLiteral("100"));
    EXPECT_EQ(tab->get_settings().uploadLimit, 102400u);
    field("leLimitUpload")->selectAll();
    QTest::keyClicks(field("leLimitUpload"), QStringLiteral("200000000"));
    const bandwidthsettings read = tab->get_settings();
    EXPECT_TRUE(read.limitUpload);
    // The product is 204800000000, and cut to 32 bits it would be 2936537088. The ULL factors keep
    // the expected value itself from overflowing int.
    EXPECT_EQ(read.uploadLimit, 200000000ULL * 1024ULL) << "no 32-bit wrap";
    box("cbLimitUpload")->click();
    EXPECT_FALSE(field("leLimitUpload")->isEnabled());
    EXPECT_EQ(field("leLimitUpload")->text(), QStringLiteral("200000000")) << "unchecking keeps the text";
}

struct EditCase
{
    std::string name;
    QString start;
    QString typed;
    bool select_all;
    QString left;
};

std::ostream& operator<<(std::ostream& out, const EditCase& c)
{
    return out << c.name;
}

class FieldEdit : public BandwidthTab, public ::testing::WithParamInterface<EditCase>
{
};

// Keys arrive one at a time and each is judged on the text it would produce. With 20000000 and the
// keys 01, the 0 gives the maximum 200000000 and stays, then the 1 would give 2000000001 and is
// dropped.
TEST_P(FieldEdit, IsTakenOrRefused)
{
    const EditCase& c = GetParam();
    QLineEdit* edit = field("leLimitDownload");
    edit->setText(c.start);
    edit->setFocus();
    if (c.select_all)
        edit->selectAll();
    else
        edit->end(false);
    if (c.typed == QLatin1String("<backspace>"))
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, c.typed);
    EXPECT_EQ(edit->text(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Validator, FieldEdit,
    ::testing::Values(EditCase{"zero_refused", "5", "0", true, "5"},
                      EditCase{"last_digit_cannot_be_deleted", "5", "<backspace>", false, "5"},
                      EditCase{"maximum_taken", "5", "200000000", true, "200000000"},
                      EditCase{"above_maximum_refused", "20000000", "01", false, "200000000"},
                      EditCase{"letters_refused", "5", "k", false, "5"},
                      EditCase{"sign_refused", "5", "-", true, "5"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// Invalid, unlike Intermediate, makes a line edit undo the change, which is how a field can keep
// its last digit. validate takes both arguments by reference, hence the named variables.
TEST(BcIntValidatorRule, EmptyTextFollowsTheFlag)
{
    int at = 0;
    QString empty;
    EXPECT_EQ(BcIntValidator(1, 10, true).validate(empty, at), QValidator::Acceptable);
    EXPECT_EQ(BcIntValidator(1, 10, false).validate(empty, at), QValidator::Invalid);
    QString eleven = QStringLiteral("11");
    EXPECT_EQ(BcIntValidator(1, 10, false).validate(eleven, at), QValidator::Invalid);
}

} // namespace

} // namespace RUVED_UNITY_ID
