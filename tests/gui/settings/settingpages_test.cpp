/*
 * Drives the proxy and bandwidth pages and the date widgets as a user would, then checks both what
 * they show and what they write back. Each page fixture owns a record that its controller edits in
 * place, so a test fills the record first, builds the page next, and then finds child widgets by
 * object name and clicks or types in them. The proxy tests look for changes in the record after
 * the validate button, whereas the bandwidth page already rounds the record while it is built and
 * follows each edit. The date tests need no record and work on the widgets directly.
 */
#include "gui/settings/bandwidthsetting.h"
#include "gui/settings/dateedits.h"
#include "gui/settings/proxysetting.h"
#include "gui/tolvanebutton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Uses EXPECT_NE because a fatal assertion cannot be used in a function that returns a value. A
// wrong name or type is therefore reported with the name, and null still goes back to the caller.
template <typename T> T* part(QWidget* page, const char* name)
{
    T* found = page->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// One proxy page shown on its own, on a record of the test.
class ProxyPage : public ::testing::Test
{
protected:
    // Builds the page from the record as it stands, so the test must fill the record before this
    // call. The controller gets no parent, and the fixture takes over the deletion of the widget
    // it hands out.
    void show()
    {
        controller = std::make_unique<ProxySettingController>(record, static_cast<QWidget*>(nullptr));
        page.reset(controller->widget());
        page->show();
        connect_closed();
    }
    void connect_closed()
    {
        // The connection ends with its sender, the controller, which is a member of the fixture,
        // so the captured pointer does not outlive the fixture.
        QObject::connect(controller.get(), &ProxySettingController::closed, [this] { ++closes; });
    }

    userconfig record;
    // The order of these members matters: destruction runs backwards, so the page goes first, then
    // its controller, and the record they work on goes last.
    std::unique_ptr<ProxySettingController> controller;
    std::unique_ptr<QWidget> page;
    int closes = 0;
};

TEST_F(ProxyPage, PacIsNotOfferedAndAStoredPacLeavesTheListOnItsEntry)
{
    record.proxy.useproxy = true;
    record.proxy.proxyhost = "pac.lan";
    record.proxy.proxyport = 80;
    // The value 6 matches none of the five entries, so the list stays on HTTP. Validating then
    // writes what the list shows, and the stored 6 becomes 1.
    record.proxy.proxytype = 6;
    show();
    auto* combo = part<QComboBox>(page.get(), "protocolCombo");
    EXPECT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->findText("PAC"), -1);
    EXPECT_EQ(combo->currentText(), "HTTP");
    part<QPushButton>(page.get(), "validateBtn")->click();
    EXPECT_EQ(record.proxy.proxytype, 1u);
    EXPECT_EQ(closes, 1);
}

TEST_F(ProxyPage, StoredAddressComesBackWhenTheTabIsShownAgain)
{
    record.proxy.useproxy = true;
    record.proxy.proxyhost = "10.0.0.1";
    record.proxy.proxyport = 0;
    record.proxy.proxytype = 4;
    show();
    auto* server = part<QLineEdit>(page.get(), "serverInput");
    EXPECT_EQ(server->text(), "10.0.0.1:0");
    EXPECT_TRUE(part<QRadioButton>(page.get(), "manualRadio")->isChecked());
    EXPECT_TRUE(part<QWidget>(page.get(), "manualFrame")->isEnabled());
    // Port 0 cannot be saved.
    EXPECT_FALSE(part<QPushButton>(page.get(), "validateBtn")->isEnabled());
    server->setText("10.0.0.2:8080");
    EXPECT_TRUE(part<QPushButton>(page.get(), "validateBtn")->isEnabled());
    page->hide();
    page->show();
    EXPECT_EQ(server->text(), "10.0.0.1:0");
    EXPECT_EQ(part<QComboBox>(page.get(), "protocolCombo")->currentText(), "SOCKS5");
}

TEST_F(ProxyPage, SavingNoProxyClearsTheStoredManualProxy)
{
    record.proxy.useproxy = true;
    record.proxy.proxyhost = "10.0.0.1";
    record.proxy.proxyport = 3128;
    record.proxy.proxytype = 5;
    record.proxy.proxyuser = "bob";
    record.proxy.proxypass = "pw";
    show();
    // The test sets no separate flag for authentication: the stored proxy type, user name and
    // password are enough to have the box checked.
    EXPECT_TRUE(part<QCheckBox>(page.get(), "authCheck")->isChecked());
    part<QRadioButton>(page.get(), "noProxyRadio")->click();
    EXPECT_FALSE(part<QWidget>(page.get(), "manualFrame")->isEnabled());
    part<QPushButton>(page.get(), "validateBtn")->click();
    EXPECT_FALSE(record.proxy.useproxy);
    EXPECT_TRUE(record.proxy.proxyhost.empty());
    EXPECT_EQ(record.proxy.proxyport, 0u);
    // The cleared type is 1, the value that goes with HTTP, and not 0, so the record still names
    // an entry of the list.
    EXPECT_EQ(record.proxy.proxytype, 1u);
    EXPECT_TRUE(record.proxy.proxyuser.empty());
    EXPECT_TRUE(record.proxy.proxypass.empty());
}

TEST_F(ProxyPage, CancelKeepsTheRecordAndAutomaticSavesBack)
{
    record.proxy.useproxy = true;
    record.proxy.proxyauto = true;
    show();
    EXPECT_TRUE(part<QRadioButton>(page.get(), "autoRadio")->isChecked());
    EXPECT_FALSE(part<QWidget>(page.get(), "protocolFrame")->isEnabled());
    // Choosing another mode changes only the page. Cancel emits closed without copying that
    // choice, so proxyauto is still true afterwards.
    part<QRadioButton>(page.get(), "manualRadio")->click();
    part<QPushButton>(page.get(), "cancelBtn")->click();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(record.proxy.proxyauto);
    part<QRadioButton>(page.get(), "autoRadio")->click();
    part<QPushButton>(page.get(), "validateBtn")->click();
    // Automatic mode is stored as two flags, useproxy and proxyauto, and both must be true.
    EXPECT_TRUE(record.proxy.useproxy);
    EXPECT_TRUE(record.proxy.proxyauto);
}

TEST_F(ProxyPage, HostsFromOutsideStayText)
{
    record.proxy.useproxy = true;
    record.proxy.proxyhost = "<b>evil</b>";
    record.proxy.proxyport = 8080;
    show();
    EXPECT_EQ(part<QLineEdit>(page.get(), "serverInput")->text(), "<b>evil</b>:8080");
}

// Holds its members in the same order as ProxyPage, for the same reason. The limits must be set
// before build(), which may already change them.
class BandwidthPage : public ::testing::Test
{
protected:
    void build()
    {
        controller = std::make_unique<BandwidthSettingController>(record, static_cast<QWidget*>(nullptr));
        page.reset(controller->widget());
        page->show();
    }
    userconfig record;
    std::unique_ptr<BandwidthSettingController> controller;
    std::unique_ptr<QWidget> page;
};

TEST_F(BandwidthPage, AStoredLimitIsShownInWholeKilobytesAndRoundedInTheRecord)
{
    record.limitUpload = true;
    // 150000 / 1024 is 146.48, so the field shows 146. The record is then brought in line with the
    // field: 146 * 1024 = 149504.
    record.maxUpload = 150000;
    record.limitDownload = true;
    record.maxDownload = 1000;
    build();
    EXPECT_TRUE(part<QCheckBox>(page.get(), "uploadCheck")->isChecked());
    EXPECT_EQ(part<QLineEdit>(page.get(), "uploadInput")->text(), "146");
    EXPECT_DOUBLE_EQ(record.maxUpload, 149504);
    // Below one kilobyte: unchecked, the record untouched.
    EXPECT_FALSE(part<QCheckBox>(page.get(), "downloadCheck")->isChecked());
    EXPECT_TRUE(record.limitDownload);
    EXPECT_DOUBLE_EQ(record.maxDownload, 1000);
    EXPECT_EQ(part<QLabel>(page.get(), "label_3")->text(), "Ko/s");
}

TEST_F(BandwidthPage, UncheckingKeepsTheNumberAndCheckingRestoresIt)
{
    build();
    auto* check = part<QCheckBox>(page.get(), "uploadCheck");
    auto* input = part<QLineEdit>(page.get(), "uploadInput");
    // Checking the box while the field holds no number does not turn the limit on; the record
    // waits for a value above zero. The box has to be checked first, because the field is disabled
    // without it.
    check->click();
    EXPECT_FALSE(record.limitUpload);
    // Each key is an edit of its own, so the field passes through 2 and 25 before 250. The record
    // follows the last one: 250 * 1024 = 256000.
    QTest::keyClicks(input, "250");
    EXPECT_TRUE(record.limitUpload);
    EXPECT_DOUBLE_EQ(record.maxUpload, 256000);
    check->click();
    EXPECT_FALSE(record.limitUpload);
    EXPECT_FALSE(input->isEnabled());
    EXPECT_EQ(input->text(), "250");
    check->click();
    EXPECT_TRUE(record.limitUpload);
    EXPECT_DOUBLE_EQ(record.maxUpload, 256000);
    // Zero switches the limit off in the record but leaves the box checked, so here the box and
    // the record differ.
    input->setText("0");
    EXPECT_FALSE(record.limitUpload);
    EXPECT_TRUE(check->isChecked());
}

TEST(TolvaneDateEdit, CalendarButtonFillsTheDefaultAndClearEmpties)
{
    // The third argument is the date that the calendar button puts into an empty field. The French
    // locale gives the day/month/year text checked below.
    TolvaneDateEdit edit(nullptr, QSize(160, 24), QDate(2026, 12, 31), QStringLiteral("fr_FR"));
    edit.show();
    edit.setDate(QDate());
    EXPECT_TRUE(edit.date().isNull());
    EXPECT_FALSE(edit.clearButton()->isVisible());

    // Emitting the signal directly runs the handler without a mouse event, so the position and
    // size of the button play no part.
    emit edit.calendarButton()->clicked();
    EXPECT_EQ(edit.date(), QDate(2026, 12, 31));
    EXPECT_TRUE(edit.clearButton()->isVisible());
    EXPECT_EQ(edit.field()->text(), "31/12/2026");
    EXPECT_TRUE(edit.field()->calendarWidget()->isVisible());
    // The calendar opens in a window of its own, which is closed here so that the next press
    // starts from a closed calendar.
    edit.field()->calendarWidget()->window()->close();

    // A date already there stays.
    edit.setDate(QDate(2027, 3, 5));
    emit edit.calendarButton()->clicked();
    EXPECT_EQ(edit.date(), QDate(2027, 3, 5));
    edit.field()->calendarWidget()->window()->close();

    emit edit.clearButton()->clicked();
    EXPECT_TRUE(edit.date().isNull());
    EXPECT_FALSE(edit.clearButton()->isVisible());
}

TEST(TolvaneCalendar, MondayFirstWithoutWeekNumbers)
{
    TolvaneCalendar calendar(nullptr);
    EXPECT_EQ(calendar.objectName(), "TolvaneCalendar");
    EXPECT_EQ(calendar.firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(calendar.verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    // QCalendarWidget colours the weekend days differently by default, so equal brushes show that
    // the widget has replaced the format of Sunday.
    EXPECT_EQ(calendar.weekdayTextFormat(Qt::Sunday).foreground(),
              calendar.weekdayTextFormat(Qt::Monday).foreground());
}

} // namespace

} // namespace RUVED_UNITY_ID
