/*
 * Checks the welcome, connection and goodbye pages of the wizard one by one, without the wizard
 * window around them. The pages speak to the window by signals, so `ButtonStates` records these
 * and the tests compare the last request for each button. Each page works on the fixture's
 * `wizardconfig`, through which the open-folder choice and the proxy settings leave the page. The
 * connection tests stay off the network: an address they submit is empty or refused, so the
 * outcome can be read right after the call or key press.
 */
#include "gui/legacysettings/configureproxymodal.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelineedit.h"
#include "gui/wizard/wizardconfig.h"
#include "gui/wizard/wizardconnectionpage.h"
#include "gui/wizard/wizardgoodbyepage.h"
#include "gui/wizard/wizardwelcomepage.h"
#include "tests/gui/wizard/wizard_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace RUVED_UNITY_ID {

namespace {

// The last state each button signal asked for.
struct ButtonStates
{
    // The spies record only from here on, so this must be built before the call under test.
    explicit ButtonStates(TolvaneWizardPage& page)
        : prev(&page, &TolvaneWizardPage::setPrevStepState),
          next(&page, &TolvaneWizardPage::setNextStepState), quit(&page, &TolvaneWizardPage::setQuitState),
          onward(&page, &TolvaneWizardPage::goToNextStep)
    {
    }
    // Joins the two flags of the newest signal, so true and false give `enabled/hidden`. It reads
    // two arguments and is used on the prev, next and quit spies; `onward` is only tested for
    // being empty.
    static QString last(const QSignalSpy& spy)
    {
        if (spy.isEmpty())
            return QStringLiteral("none");
        const QList<QVariant>& args = spy.last();
        return QStringLiteral("%1/%2").arg(args[0].toBool() ? "enabled" : "disabled",
                                           args[1].toBool() ? "visible" : "hidden");
    }
    QSignalSpy prev, next, quit, onward;
};

class WizardPages : public wizardtest::WizardFixture
{
protected:
    wizardconfig config;
};

TEST_F(WizardPages, EveryPageKeepsTheBaseName)
{
    WizardWelcomePage welcome(config, nullptr);
    WizardConnectionPage connection(config, nullptr);
    WizardGoodbyePage goodbye(config, nullptr);
    for (QWidget* page : {static_cast<QWidget*>(&welcome), static_cast<QWidget*>(&connection),
                          static_cast<QWidget*>(&goodbye)}) {
        EXPECT_EQ(page->objectName(), QStringLiteral("TolvaneWizardPage"));
        EXPECT_EQ(page->size(), QSize(460, 215));
    }
}

TEST_F(WizardPages, WelcomeHidesPreviousAndLetsTheWizardGoOn)
{
    WizardWelcomePage page(config, nullptr);
    ButtonStates states(page);
    page.init();
    EXPECT_EQ(ButtonStates::last(states.prev), QStringLiteral("disabled/hidden"));
    EXPECT_TRUE(states.next.isEmpty());
    EXPECT_TRUE(page.next_step_clicked());
    const auto* title = page.findChild<QLabel*>(QStringLiteral("lWelcomeTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("WELCOME TO THE Brindlecove Ruved CONFIGURATION WIZARD"));
    EXPECT_EQ(title->property("TextColor").toString(), QStringLiteral("red"));
}

TEST_F(WizardPages, GoodbyeCopiesTheOpenFolderChoiceOnFinish)
{
    WizardGoodbyePage page(config, nullptr);
    auto* box = page.findChild<QCheckBox*>(QStringLiteral("cbLaunchSyncDir"));
    auto* text = page.findChild<QLabel*>(QStringLiteral("lGoodbyeText"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->font().pointSize(), text->font().pointSize());
    // The box starts ticked while the config still says false: the choice reaches the config only
    // through Next. The second Next below, with the box cleared, shows that false is written too
    // and not just true.
    EXPECT_FALSE(config.get_open_folder());
    EXPECT_TRUE(page.previous_step_clicked());
    EXPECT_FALSE(config.get_open_folder()) << "Previous leaves the flag alone";
    EXPECT_TRUE(page.next_step_clicked());
    EXPECT_TRUE(config.get_open_folder());
    box->setChecked(false);
    EXPECT_TRUE(page.next_step_clicked());
    EXPECT_FALSE(config.get_open_folder());
}

TEST_F(WizardPages, GoodbyeShowsAFailureAsPlainTextUntilShownAgain)
{
    WizardGoodbyePage page(config, nullptr);
    // A child of a hidden window is never visible, so without this the check after `show_failure`
    // could not succeed.
    page.show();
    auto* failure = page.findChild<QLabel*>(QStringLiteral("lApplyError"));
    ASSERT_NE(failure, nullptr);
    EXPECT_FALSE(failure->isVisible());
    // The tags matter: under Qt's automatic text format this would be taken as rich text.
    page.show_failure(QStringLiteral("<b>Sync</b> could not be made"));
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(failure->textFormat(), Qt::PlainText);
    page.init();
    EXPECT_FALSE(failure->isVisible());
}

// Holds the page by pointer so that it is made after the base `SetUp` and gone before the base
// `TearDown`.
class ConnectionPage : public WizardPages
{
protected:
    void SetUp() override
    {
        WizardPages::SetUp();
        owned = std::make_unique<WizardConnectionPage>(config, nullptr);
    }
    void TearDown() override
    {
        owned.reset();
        WizardPages::TearDown();
    }
    QLineEdit* edit(const char* name) { return owned->findChild<QLineEdit*>(QLatin1String(name)); }
    QLabel* status() { return owned->findChild<QLabel*>(QStringLiteral("lLoadingText")); }

    std::unique_ptr<WizardConnectionPage> owned;
};

TEST_F(ConnectionPage, OnlyTheAddressIsTyped)
{
    EXPECT_EQ(edit("leLogin")->text(), QStringLiteral("OAUTH2"));
    EXPECT_FALSE(edit("leLogin")->isEnabled());
    EXPECT_EQ(edit("lePassword")->text(), QStringLiteral("OAUTH2"));
    EXPECT_FALSE(edit("lePassword")->isEnabled());
    EXPECT_EQ(edit("lePassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit("lePlatformUrl")->placeholderText(), QStringLiteral("Example: drive.example.com"));
    owned->show();
    // `hasFocus` is true only in the active window, so the page is made active before `init` sets
    // the focus.
    QApplication::setActiveWindow(owned.get());
    owned->init();
    EXPECT_TRUE(edit("lePlatformUrl")->hasFocus());
}

TEST_F(ConnectionPage, EmptyAddressGivesTheButtonsBackAtOnce)
{
    ButtonStates states(*owned);
    EXPECT_FALSE(owned->next_step_clicked());
    // Disabled while the form was checked, then given back.
    ASSERT_EQ(states.next.count(), 2);
    // The first signal switched Next off; the loop then reads the newest signal of each button, by
    // which time all three must be back.
    EXPECT_FALSE(states.next.first()[0].toBool());
    for (QSignalSpy* spy : {&states.prev, &states.next, &states.quit})
        EXPECT_EQ(ButtonStates::last(*spy), QStringLiteral("enabled/visible"));
    EXPECT_TRUE(states.onward.isEmpty());
    EXPECT_EQ(status()->text(), QStringLiteral("All fields must be completed in order to connect."));
    EXPECT_EQ(edit("lePlatformUrl")->placeholderText(), QStringLiteral("Example: drive.example.com"));
    EXPECT_FALSE(owned->controller().is_running());
}

TEST_F(ConnectionPage, PlainHttpToARemotePlatformIsRefused)
{
    ButtonStates states(*owned);
    edit("lePlatformUrl")->setText(QStringLiteral("http://drive.example.test"));
    // Return in the field is Next.
    QTest::keyClick(edit("lePlatformUrl"), Qt::Key_Return);
    // No waiting is needed: the refusal falls within the key press, before a sign-in starts.
    EXPECT_EQ(status()->text(), QStringLiteral("The address provided appears to be invalid."));
    EXPECT_EQ(edit("lePlatformUrl")->property("InputError").toString(), QStringLiteral("true"));
    EXPECT_EQ(ButtonStates::last(states.next), QStringLiteral("enabled/visible"));
    EXPECT_TRUE(states.onward.isEmpty());
    EXPECT_FALSE(owned->controller().is_running());
    EXPECT_EQ(configurationmanager::get_instance()->get_config().apiHost, "");
}

// Answers the proxy dialog once it is shown: picks manual with `address`,
// then presses `button` (accept or cancel).
void answer_proxy_dialog(const QString& address, const char* button)
{
    // Call this before the click that opens the dialog: that click returns only after the dialog
    // is answered, and the zero timer fires inside the dialog's event loop. The arguments are
    // captured by value because this function has returned by then. For `button` only the pointer
    // is copied, so the text must stay alive, as a literal does.
    QTimer::singleShot(0, [address, button] {
        QTRY_VERIFY(qobject_cast<ConfigureProxyModal*>(QApplication::activeModalWidget()) != nullptr);
        auto& dialog = *qobject_cast<ConfigureProxyModal*>(QApplication::activeModalWidget());
        dialog.findChild<QRadioButton*>(QStringLiteral("rbManual"))->click();
        dialog.findChild<QLineEdit*>(QStringLiteral("leProxy"))->setText(address);
        auto* press = dialog.findChild<TolvaneButton*>(QLatin1String(button));
        ASSERT_NE(press, nullptr) << button;
        QTest::mousePress(press, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(press, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    });
}

TEST_F(ConnectionPage, TheProxyLinkSetsTheWizardsProxyForTheNextAttempt)
{
    owned->show();
    auto* link = owned->findChild<QPushButton*>(QStringLiteral("bProxyText"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("Configure a proxy"));
    EXPECT_EQ(link->geometry().topLeft(), QPoint(227, 104));

    answer_proxy_dialog(QStringLiteral("proxy.example.test:3128"), "CpmAcceptButton");
    link->click();
    // The typed text is split at the port: `proxy.example.test:3128` gives the host and the number
    // 3128, and accepting also switches `useproxy` on.
    EXPECT_TRUE(config.get_ProxyConfig().useproxy);
    EXPECT_EQ(config.get_ProxyConfig().proxyhost, "proxy.example.test");
    EXPECT_EQ(config.get_ProxyConfig().proxyport, 3128);

    // A different address is typed before cancelling, so an unwanted write would show.
    answer_proxy_dialog(QStringLiteral("other.example.test:8080"), "CpmCancelButton");
    link->click();
    EXPECT_EQ(config.get_ProxyConfig().proxyhost, "proxy.example.test")
        << "a cancelled dialog changes nothing";
    // No event loop runs between the click and this check, so a dialog left to `deleteLater` after
    // closing could still be found.
    EXPECT_TRUE(owned->findChildren<ConfigureProxyModal*>().isEmpty()) << "the dialog goes after use";

    // The next attempt takes them (refused at once here: plain http to a remote host).
    edit("lePlatformUrl")->setText(QStringLiteral("http://drive.example.test"));
    QTest::keyClick(edit("lePlatformUrl"), Qt::Key_Return);
    // The controller holds the proxy although the address is refused, so the settings are handed
    // over whatever the address check says.
    EXPECT_EQ(owned->controller().proxy_settings().proxyhost, "proxy.example.test");
    EXPECT_TRUE(link->isEnabled()) << "given back once the attempt ended";
}

} // namespace

} // namespace RUVED_UNITY_ID
