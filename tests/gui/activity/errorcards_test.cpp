// The error cards: their texts, their element actions and their one button,
// driven through their widgets.
#include "gui/activity/errorcards.h"
#include "gui/tolvanebutton.h"
#include "tests/gui/activity/activity_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

using activitytest::ActivityTest;

// Callbacks that count their calls.
struct counted
{
    int retries = 0;
    int hides = 0;
    // The actions capture this, so the counted object must stay in place and outlive the cards
    // that hold its callbacks. The tests declare it before the card for that reason.
    error_callback callbacks()
    {
        error_callback c;
        c.retry = std::make_shared<const std::function<void()>>([this] { ++retries; });
        c.hide = std::make_shared<const std::function<void()>>([this] { ++hides; });
        return c;
    }
};

void click(TolvaneButton* button)
{
    // Sends mouse events instead of calling a slot, so a disabled button ignores the click. The
    // tests with two clicks in a row depend on that.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

// Cards are built here directly from an id, their data and an error_callback, with no registry or
// updater behind them. What a click does is read from the counters, the button state or the
// recording desktop of the base fixture.
class ErrorCards : public ActivityTest
{
};

TEST_F(ErrorCards, TwoQuickRetryClicksRetryOnceAndAFailedRetryEnablesTheButtonAgain)
{
    counted actions;
    InsufficientLocalStorageErrorWidget card(7, actions.callbacks(), nullptr);
    EXPECT_EQ(QSize(400, 175), card.size());
    EXPECT_EQ(QStringLiteral("bRetry"), card.action_button()->objectName());
    click(card.action_button());
    // The first click has already disabled the button, so this one is lost and the count below is
    // 1, not 2.
    click(card.action_button());
    EXPECT_EQ(1, actions.retries);
    EXPECT_FALSE(card.action_button()->isEnabled());
    card.set_retry_status(true);
    EXPECT_FALSE(card.action_button()->isEnabled()) << "a success changes nothing";
    // A reported failure is what makes the button usable again; the success reported before it
    // left the button disabled.
    card.set_retry_status(false);
    EXPECT_TRUE(card.action_button()->isEnabled());
    click(card.action_button());
    // The count moves from 1 to 2, which shows that the enabled button is wired to the same action
    // and not merely drawn as active.
    EXPECT_EQ(2, actions.retries);
    EXPECT_EQ(0, actions.hides);
}

TEST_F(ErrorCards, HideCardsCallTheHideActionAndStayDisabled)
{
    counted actions;
    InvalidCaseErrorWidget card(3, "/home/jane/Brindlecove/Report.txt", actions.callbacks(), nullptr);
    EXPECT_EQ(QStringLiteral("bHide"), card.action_button()->objectName());
    click(card.action_button());
    click(card.action_button());
    EXPECT_EQ(1, actions.hides);
    EXPECT_EQ(0, actions.retries);
    EXPECT_FALSE(card.action_button()->isEnabled());
}

TEST_F(ErrorCards, NullActionsOnlyDisableTheButton)
{
    // A default error_callback holds null pointers for both actions, so the card has to test the
    // pointer before calling through it. The button is disabled all the same.
    InsufficientRemoteRightWidget card(4, "/tmp/x", error_callback{}, nullptr);
    click(card.action_button());
    EXPECT_FALSE(card.action_button()->isEnabled());
}

TEST_F(ErrorCards, AnInvalidNameCardShowsTheLastNameAndTheWholePathAsTooltip)
{
    // The name starts and ends with a blank. Trimming it would fail both checks and would hide
    // from the user what is wrong with the name.
    InvalidRemoteNameErrorWidget card(1, "/home/jane/Brindlecove/Work/ bad name ", error_callback{}, nullptr);
    EXPECT_EQ(QStringLiteral(" bad name "), card.element()->text());
    EXPECT_EQ(QStringLiteral("/home/jane/Brindlecove/Work/ bad name "), card.element()->toolTip());
}

TEST_F(ErrorCards, ALongPathKeepsItsEndAfterTheDots)
{
    // The path is 23 + 200 + 12 = 235 characters long. The text is shortened at its start, because
    // the file name at the end is what identifies the item; the tooltip keeps all 235.
    const std::string path = "/home/jane/Brindlecove/" + std::string(200, 'd') + "/the end.txt";
    PathTooLongErrorWidget card(2, path, "https://drive.example.com/#docs/9", error_callback{}, nullptr);
    EXPECT_TRUE(card.element()->text().startsWith(QStringLiteral("...")));
    EXPECT_TRUE(card.element()->text().endsWith(QStringLiteral("the end.txt")));
    EXPECT_EQ(QString::fromStdString(path), card.element()->toolTip());
}

TEST_F(ErrorCards, AQuotaCardFillsTheUsedBytesThenTheLimit)
{
    // 2048 and 4096 are 2 and 4 times 1024, so the digits 2 and 4 tell the two amounts apart in
    // the text whatever unit follows them.
    InsufficientRemoteStorageErrorWidget card(5, remote_storage_error_type::user_quota, "", "", 2048, 4096,
                                              error_callback{}, nullptr);
    EXPECT_EQ(QStringLiteral("User quota"), card.element()->text());
    const QString problem = card.problem()->text();
    const int used = problem.indexOf(QStringLiteral("2"));
    const int limit = problem.indexOf(QStringLiteral("4"));
    EXPECT_FALSE(problem.contains(QStringLiteral("%s"))) << problem.toStdString();
    EXPECT_GE(used, 0);
    // Also proves that the limit is present: a missing 4 gives -1, which cannot be above a found
    // position. Swapped amounts would put the 4 first and fail here.
    EXPECT_LT(used, limit) << problem.toStdString();
}

// make postpones building the card to the test body, because parameters are produced outside any
// fixture and a QWidget needs a live QApplication. opened and revealed are the exact calls
// expected on the desktop, empty when the click must do nothing. name ends up in the test's name,
// so it must be unique and free of blanks.
struct element_case
{
    std::string name;
    std::function<ErrorBaseWidget*()> make;
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// element_case.
void PrintTo(const element_case& c, std::ostream* out)
{
    *out << c.name;
}

class ElementClicks : public ErrorCards, public ::testing::WithParamInterface<element_case>
{
};

TEST_P(ElementClicks, OpenOnlyThePlatformsAddressesAndRevealLocalPaths)
{
    // The cards are made without a parent, so the test has to own them.
    std::unique_ptr<ErrorBaseWidget> card(GetParam().make());
    QTest::mouseClick(card->element(), Qt::LeftButton);
    // Both lists are compared in each case, so a card that reveals a path must also open no
    // address, and the reverse.
    EXPECT_EQ(GetParam().opened, desktop->opened());
    EXPECT_EQ(GetParam().revealed, desktop->revealed());
}

INSTANTIATE_TEST_SUITE_P(
    Cards, ElementClicks,
    ::testing::Values(
        element_case{"PathTooLongOpensThePlatform",
                     [] {
                         return new PathTooLongErrorWidget(1, "/a/b", "https://drive.example.com/#docs/12",
                                                           {}, nullptr);
                     },
                     {"https://drive.example.com/#docs/12"},
                     {}},
        element_case{"PathTooLongToAnotherHostOpensNothing",
                     [] {
                         // Same path and fragment as the platform's address; the host alone
                         // differs.
                         return new PathTooLongErrorWidget(1, "/a/b", "https://evil.example.org/#docs/12", {},
                                                           nullptr);
                     },
                     {},
                     {}},
        element_case{"PathTooLongWithAnotherSchemeOpensNothing",
                     [] { return new PathTooLongErrorWidget(1, "/a/b", "file:///etc/passwd", {}, nullptr); },
                     {},
                     {}},
        element_case{"FolderQuotaOpensTheFolder",
                     [] {
                         return new InsufficientRemoteStorageErrorWidget(
                             1, remote_storage_error_type::folder_quota, "https://drive.example.com/#docs/5",
                             "Work", 1, 2, {}, nullptr);
                     },
                     {"https://drive.example.com/#docs/5"},
                     {}},
        element_case{"UserQuotaDoesNothing",
                     [] {
                         // Carries the same address as the folder quota case, so it is the storage
                         // error type that makes the click do nothing.
                         return new InsufficientRemoteStorageErrorWidget(
                             1, remote_storage_error_type::user_quota, "https://drive.example.com/#docs/5",
                             "", 1, 2, {}, nullptr);
                     },
                     {},
                     {}},
        element_case{"LocalDiskDoesNothing",
                     [] { return new InsufficientLocalStorageErrorWidget(1, {}, nullptr); },
                     {},
                     {}},
        element_case{"CaseRevealsThePath",
                     [] { return new InvalidCaseErrorWidget(1, "/home/jane/a;b $(x).txt", {}, nullptr); },
                     {},
                     {"/home/jane/a;b $(x).txt"}},
        element_case{"RightRevealsThePath",
                     [] { return new InsufficientRemoteRightWidget(1, "/home/jane/r.txt", {}, nullptr); },
                     {},
                     {"/home/jane/r.txt"}}),
    [](const ::testing::TestParamInfo<element_case>& info) { return info.param.name; });

TEST_F(ErrorCards, OnlyClickableElementsShowAHandCursor)
{
    InsufficientLocalStorageErrorWidget local(1, {}, nullptr);
    EXPECT_NE(Qt::PointingHandCursor, local.element()->cursor().shape());
    // The address is empty here and the hand cursor is still expected: for this card it follows
    // the error type, not the presence of an address.
    InsufficientRemoteStorageErrorWidget quota(2, remote_storage_error_type::platform_space, "", "", 1, 2, {},
                                               nullptr);
    EXPECT_EQ(Qt::PointingHandCursor, quota.element()->cursor().shape());
}

} // namespace

} // namespace RUVED_UNITY_ID
