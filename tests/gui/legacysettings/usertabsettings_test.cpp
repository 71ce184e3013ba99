#include "gui/legacysettings/connectionpanel.h"
#include "gui/legacysettings/pathconstruct.h"
#include "gui/legacysettings/usertabsettings.h"
#include "gui/tolvanebutton.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

using legacytest::FixedAdminCheck;

class RecordingUpkeep : public settingservices::maintenance
{
public:
    void reset() override { ++resets; }
    void repair() override { ++repairs; }
    int resets = 0;
    int repairs = 0;
};

class ConfirmingMessages : public legacytest::RecordingMessages
{
public:
    bool confirm(const QString& text) override
    {
        asked.push_back(text);
        return answer;
    }
    bool answer = true;
    std::vector<QString> asked;
};

class UserTab : public legacytest::LegacyFixture
{
protected:
    void SetUp() override
    {
        LegacyFixture::SetUp();
        settingservices::maintenance_slot().install(upkeep);
        settingservices::message_presenter_slot().install(confirming);
    }
    static void release(QWidget* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    }
    std::shared_ptr<RecordingUpkeep> upkeep = std::make_shared<RecordingUpkeep>();
    std::shared_ptr<ConfirmingMessages> confirming = std::make_shared<ConfirmingMessages>();
};

TEST_F(UserTab, AccountPanelShowsHostAndNameAsPlainText)
{
    UserInfosPanel panel(nullptr);
    auto* label = panel.findChild<QLabel*>(QStringLiteral("lUserInfosText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Plateform:\t-\nUsername:\t-"));
    userconfig config;
    config.apiHost = "drive.example.test";
    config.username = "<b>bob</b>";
    panel.init(config);
    EXPECT_EQ(label->text(), QStringLiteral("Plateform:\tdrive.example.test\nUsername:\t<b>bob</b>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(UserTab, ResetAndRepairWaitForTheAdministratorOnALockedConfiguration)
{
    seed([](userconfig& c) { c.isConfigLocked = true; });
    auto refusing = std::make_shared<FixedAdminCheck>(false);
    brinx::config::admin_check_slot().install(refusing);
    UserInfosPanel panel(nullptr);
    release(panel.findChild<TolvaneButton*>(QStringLiteral("bResetConfig")));
    panel.findChild<QPushButton*>(QStringLiteral("bRepairConfig"))->click();
    EXPECT_EQ(refusing->asked, 2);
    EXPECT_TRUE(confirming->asked.empty());
    EXPECT_EQ(upkeep->resets + upkeep->repairs, 0);

    refusing->answer = true;
    release(panel.findChild<TolvaneButton*>(QStringLiteral("bResetConfig")));
    EXPECT_EQ(upkeep->resets, 1);
    ASSERT_EQ(confirming->asked.size(), 1u);
    EXPECT_TRUE(confirming->asked.front().startsWith("To reset the configuration"));
}

TEST_F(UserTab, CancellingTheQuestionChangesNothing)
{
    seed();
    confirming->answer = false;
    UserInfosPanel panel(nullptr);
    release(panel.findChild<TolvaneButton*>(QStringLiteral("bResetConfig")));
    panel.findChild<QPushButton*>(QStringLiteral("bRepairConfig"))->click();
    EXPECT_EQ(confirming->asked.size(), 2u);
    EXPECT_EQ(upkeep->resets + upkeep->repairs, 0);
    confirming->answer = true;
    panel.findChild<QPushButton*>(QStringLiteral("bRepairConfig"))->click();
    EXPECT_EQ(upkeep->repairs, 1);
}

class SignInForm : public UserTab
{
protected:
    QLineEdit* edit(const char* name) { return panel.findChild<QLineEdit*>(QLatin1String(name)); }
    QLabel* status() { return panel.findChild<QLabel*>(QStringLiteral("lLoadingText")); }
    // Types the three fields and presses the connect button; the outcome.
    QList<QVariant> attempt(const QString& url, const QString& login, const QString& password)
    {
        edit("lePlatformUrl")->setText(url);
        edit("leLogin")->setText(login);
        edit("lePassword")->setText(password);
        QSignalSpy done(&panel.controller(), &GuiConnection::finished);
        release(panel.findChild<TolvaneButton*>(QStringLiteral("bConnect")));
        EXPECT_EQ(done.count(), 1) << "a refused form answers at once";
        return done.isEmpty() ? QList<QVariant>() : done.takeFirst();
    }
    static bool marked(QWidget* w) { return w->property("InputError").toString() == QLatin1String("true"); }

    ConnectionPanel panel{nullptr};
};

TEST_F(SignInForm, MissingAddressMarksTheEmptyFields)
{
    for (const QString& url : {QString(), QStringLiteral("http://"), QStringLiteral("https://")}) {
        const auto outcome = attempt(url, "alice", QString());
        ASSERT_FALSE(outcome.isEmpty());
        EXPECT_FALSE(outcome.first().toBool());
        EXPECT_EQ(status()->text(), QStringLiteral("All fields must be completed in order to connect."));
        EXPECT_EQ(status()->property("TextColor").toString(), QStringLiteral("red"));
        EXPECT_TRUE(marked(edit("lePlatformUrl")));
        EXPECT_TRUE(marked(edit("lePassword")));
        EXPECT_FALSE(marked(edit("leLogin")));
        EXPECT_FALSE(panel.controller().is_running());
    }
}

struct AddressCase
{
    std::string name;
    QString url;
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c)
{
    return out << c.name;
}

class RefusedAddress : public SignInForm, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(RefusedAddress, IsMarkedInvalidAndNothingIsSent)
{
    seed();
    const auto outcome = attempt(GetParam().url, "alice", "secret");
    ASSERT_FALSE(outcome.isEmpty());
    EXPECT_FALSE(outcome.first().toBool());
    EXPECT_EQ(status()->text(), QStringLiteral("The address provided appears to be invalid."));
    EXPECT_TRUE(marked(edit("lePlatformUrl")));
    EXPECT_TRUE(edit("lePlatformUrl")->isEnabled());
    EXPECT_FALSE(panel.controller().is_running());
    EXPECT_EQ(configurationmanager::get_instance()->get_config().access_token, "token-a");
}

INSTANTIATE_TEST_SUITE_P(
    Form, RefusedAddress,
    ::testing::Values(AddressCase{"plain_http_to_a_remote_host", "http://drive.example.test"},
                      AddressCase{"plain_http_to_a_remote_address", "http://192.0.2.10:8080/ruved"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

TEST(PlainHttp, OnlyLoopbackHostsMayGoWithoutTls)
{
    EXPECT_TRUE(GuiConnection::plain_http_allowed("127.0.0.1"));
    EXPECT_TRUE(GuiConnection::plain_http_allowed("127.8.9.1"));
    EXPECT_TRUE(GuiConnection::plain_http_allowed("localhost"));
    EXPECT_TRUE(GuiConnection::plain_http_allowed("[::1]"));
    EXPECT_FALSE(GuiConnection::plain_http_allowed("drive.example.test"));
    EXPECT_FALSE(GuiConnection::plain_http_allowed("localhost.example.test"));
    EXPECT_FALSE(GuiConnection::plain_http_allowed("10.0.0.1"));
}

struct JoinCase
{
    std::string name;
    std::vector<std::string> segments;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const JoinCase& c)
{
    return out << c.name;
}

class PathConstruct : public ::testing::TestWithParam<JoinCase>
{
};

TEST_P(PathConstruct, JoinsWithOneSeparator)
{
    path_construct path("/");
    for (const auto& segment : GetParam().segments)
        path.append(segment);
    EXPECT_EQ(path.str(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathConstruct,
                         ::testing::Values(JoinCase{"probe_url",
                                                    {"http://", "h", "/api", "proxy_detect"},
                                                    "http://h/api/proxy_detect"},
                                           JoinCase{"root_then_api", {"/", "/api"}, "/api"},
                                           JoinCase{"sub_path_then_api", {"/ruved", "/api"}, "/ruved/api"},
                                           JoinCase{"both_separators", {"a/", "/b"}, "a/b"},
                                           JoinCase{"neither_separator", {"a", "b"}, "a/b"},
                                           JoinCase{"empty_start", {"/b"}, "/b"},
                                           JoinCase{"only_one_separator_removed", {"a//", "/b"}, "a//b"}),
                         [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
