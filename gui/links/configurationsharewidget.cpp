/*
 * Builds the share settings form and keeps its protection area in step with the user's choices.
 * The constructor stacks titled sections and links the widgets' own signals to the page's signals,
 * so values set by code are reported like typed ones. The protection switch, the two method
 * buttons and showSMSProtection() all act on the same widgets, guided by three flags: whether SMS
 * is offered, which method was last chosen, and whether the method buttons are already connected.
 * Visibility changes made by opening or closing the area end in relayout().
 */
#include "gui/links/configurationsharewidget.h"

#include "MiscClasses/internationalizationmanager.h"
#include "gui/links/customdatetimedialog.h"
#include "gui/links/linkrecords.h"
#include "gui/links/togglebutton.h"

#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The dynamic "class" property lets a style sheet select the label by role. The parent owns the
// label.
QLabel* caption(const QString& value, QWidget* parent, const char* styleClass)
{
    auto* label = new QLabel(value, parent);
    label->setProperty("class", styleClass);
    label->setWordWrap(true);
    return label;
}

// Caps the button at the width of its content, using one line height as an allowance for the round
// indicator. With a text of 80, a spacing of 6 and a line height of 16, the cap is 80 + 6 + 16 +
// 10 = 112. The text and font must be set first.
void fitRadio(QRadioButton* radio)
{
    const QFontMetrics metrics(radio->font());
    radio->setMaximumWidth(metrics.horizontalAdvance(radio->text()) +
                           radio->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) +
                           metrics.lineSpacing() + 10);
}

const char* warningStyle = "QLabel { color: red; background-color: #fdecea; }";

} // namespace

// Appends a titled block to the page and hands back its two layouts through titleRow and body.
// Both references are overwritten on each call, so a caller must finish filling one section before
// it asks for the next with the same variables. An empty info text still adds a label, only
// without content.
QFrame* ConfigurationShareWidget::section(QVBoxLayout* main, const QString& title, const QString& info,
                                          QHBoxLayout*& titleRow, QVBoxLayout*& body)
{
    auto* frame = new QFrame(this);
    body = new QVBoxLayout(frame);
    body->setContentsMargins(0, 4, 0, 4);
    titleRow = new QHBoxLayout();
    titleRow->addWidget(caption(title, frame, "Body Bold"));
    body->addLayout(titleRow);
    body->addWidget(caption(info, frame, "Caption"));
    main->addWidget(frame);
    return frame;
}

ConfigurationShareWidget::ConfigurationShareWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("ConfigurationShareWidget");
    verticalLayoutMain = new QVBoxLayout(this);
    pushButtonMoveBack = new QPushButton(QIcon(":/icons/move_back_28"), QString(), this);
    pushButtonMoveBack->setFlat(true);
    pushButtonMoveBack->setMaximumWidth(40);
    verticalLayoutMain->addWidget(pushButtonMoveBack, 0, Qt::AlignLeft);

    QHBoxLayout* row = nullptr;
    QVBoxLayout* body = nullptr;
    section(verticalLayoutMain, linkrecords::text("TVV2_SHARE_NAME"),
            linkrecords::text("TVV2_SHARE_NAME_INFO"), row, body);
    lineEditName = new QLineEdit(this);
    lineEditName->setProperty("class", "LineInput");
    body->addWidget(lineEditName);

    section(verticalLayoutMain, linkrecords::text("TVV2_EXPIRATION_DATE"),
            linkrecords::text("TVV2_EXPIRATION_DATE_INFO"), row, body);
    auto* dateRow = new QHBoxLayout();
    dateTimeEditExpirationDate = new QDateTimeEdit(this);
    dateTimeEditExpirationDate->setMinimumWidth(300);
    dateTimeEditExpirationDate->setMaximumWidth(300);
    // Read-only stops typing but not setDateTime(), so the calendar dialog and setExpirationDate()
    // can still change the value.
    dateTimeEditExpirationDate->setReadOnly(true);
    dateTimeEditExpirationDate->setCalendarPopup(true);
    dateTimeEditExpirationDate->setStyleSheet("QDateTimeEdit::drop-down {    width: 0px;    border: none;}");
    pushButtonOpenCalendar = new QPushButton(QIcon(":/icons/calendrier"), QString(), this);
    pushButtonOpenCalendar->setFixedSize(25, 25);
    pushButtonOpenCalendar->setFlat(true);
    dateRow->addWidget(dateTimeEditExpirationDate);
    dateRow->addWidget(pushButtonOpenCalendar);
    dateRow->addStretch();
    body->addLayout(dateRow);

    // This section's frame is kept, unlike the others, because its size policy changes whenever
    // the options open or close.
    QVBoxLayout* protectionBody = nullptr;
    frameProtection =
        section(verticalLayoutMain, linkrecords::text("TVV2_PROTECTION"), QString(), row, protectionBody);
    protectionToggle = new ToggleButton(frameProtection);
    row->addStretch();
    row->addWidget(protectionToggle);
    // Stays empty here; showProtectionOptions() fills it. The two radio buttons share the frame as
    // parent, which makes them exclude each other without a button group.
    horizontalLayoutProtectionOptions = new QHBoxLayout();
    radioButtonPasswordProtection =
        new QRadioButton(linkrecords::text("TVV2_PROTECTION_PASSWORD"), frameProtection);
    radioButtonSMSProtection = new QRadioButton(linkrecords::text("TVV2_PROTECTION_SMS"), frameProtection);
    protectionBody->addLayout(horizontalLayoutProtectionOptions);
    label = caption(linkrecords::text("TVV2_PROTECTION_PASSWORD_INFO"), frameProtection, "Caption");
    protectionBody->addWidget(label);
    auto* passwordRow = new QHBoxLayout();
    lineEditPassword = new QLineEdit(frameProtection);
    lineEditPassword->setProperty("class", "LineInput");
    pushButtonGeneratePassword = new QPushButton(frameProtection);
    pushButtonGeneratePassword->setFlat(true);
    passwordRow->addWidget(lineEditPassword);
    passwordRow->addWidget(pushButtonGeneratePassword);
    protectionBody->addLayout(passwordRow);
    labelPasswordInfo = new QLabel(linkrecords::text("TVV2_PROTECTION_PASSWORD_WARNING"), frameProtection);
    labelPasswordInfo->setMaximumHeight(50);
    labelPasswordInfo->setWordWrap(true);
    labelPasswordInfo->setStyleSheet(warningStyle);
    protectionBody->addWidget(labelPasswordInfo);

    section(verticalLayoutMain, linkrecords::text("TVV2_DOWNLOAD_RECEIPT"),
            linkrecords::text("TVV2_DOWNLOAD_RECEIPT_INFO"), row, body);
    downloadNotificationToggle = new ToggleButton(this);
    row->addStretch();
    row->addWidget(downloadNotificationToggle);

    section(verticalLayoutMain, linkrecords::text("TVV2_UNIQUE_DOWNLOAD"),
            linkrecords::text("TVV2_UNIQUE_DOWNLOAD_INFO"), row, body);
    singleDownloadToggle = new ToggleButton(this);
    row->addStretch();
    row->addWidget(singleDownloadToggle);
    labelWarningDownloadOnly = new QLabel(linkrecords::text("TVV2_UNIQUE_DOWNLOAD_WARNING"), this);
    labelWarningDownloadOnly->setMaximumHeight(50);
    labelWarningDownloadOnly->setStyleSheet(warningStyle);
    body->addWidget(labelWarningDownloadOnly);
    verticalLayoutMain->addStretch();

    fitRadio(radioButtonPasswordProtection);
    // Starts the page with protection closed. It touches the radio buttons, the password row and
    // the frame, so it must come after all of them exist.
    hideProtectionOptions();

    // Connected before the outgoing protectionToggled signal below, and slots run in connection
    // order, so the page is already updated when listeners hear of the switch. Turning protection
    // off with "abc" typed therefore sends passwordChanged with an empty text first, then
    // protectionToggled(false).
    connect(protectionToggle, &QPushButton::toggled, this, &ConfigurationShareWidget::onProtectionToggled);
    connect(pushButtonOpenCalendar, &QPushButton::clicked, this,
            &ConfigurationShareWidget::onOpenCalendarClicked);
    connect(lineEditName, &QLineEdit::textChanged, this, &ConfigurationShareWidget::shareNameChanged);
    connect(dateTimeEditExpirationDate, &QDateTimeEdit::dateTimeChanged, this,
            &ConfigurationShareWidget::expirationDateChanged);
    connect(protectionToggle, &QPushButton::toggled, this, &ConfigurationShareWidget::protectionToggled);
    // Moving from password to SMS changes both buttons, so listeners get
    // passwordProtectionToggled(false) as well as smsProtectionToggled(true).
    connect(radioButtonPasswordProtection, &QRadioButton::toggled, this,
            &ConfigurationShareWidget::passwordProtectionToggled);
    connect(radioButtonSMSProtection, &QRadioButton::toggled, this,
            &ConfigurationShareWidget::smsProtectionToggled);
    connect(downloadNotificationToggle, &QPushButton::toggled, this,
            &ConfigurationShareWidget::downloadNotificationToggled);
    connect(singleDownloadToggle, &QPushButton::toggled, this,
            &ConfigurationShareWidget::singleDownloadToggled);
    connect(pushButtonMoveBack, &QPushButton::clicked, this, &ConfigurationShareWidget::moveBackClicked);
    connect(pushButtonGeneratePassword, &QPushButton::clicked, this,
            &ConfigurationShareWidget::randomPasswordRequested);
    connect(lineEditPassword, &QLineEdit::textChanged, this, &ConfigurationShareWidget::passwordChanged);
}

// Shrinks or grows the frame to its visible content, then drops the main layout's cached sizes so
// that the sections below move accordingly.
void ConfigurationShareWidget::relayout()
{
    frameProtection->adjustSize();
    verticalLayoutMain->invalidate();
    verticalLayoutMain->update();
}

void ConfigurationShareWidget::onProtectionToggled(bool checked)
{
    if (checked) {
        frameProtection->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        showProtectionOptions(smsAvailable);
    } else {
        // A fixed vertical policy holds the closed frame to its size hint, so it takes no spare
        // height from the page.
        frameProtection->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        hideProtectionOptions();
    }
    relayout();
}

// Leaves passwordSelected and the radio buttons as they are, so reopening the area returns to the
// method chosen before.
void ConfigurationShareWidget::hideProtectionOptions()
{
    radioButtonSMSProtection->hide();
    radioButtonPasswordProtection->hide();
    label->hide();
    // Protection off: the password goes with it.
    lineEditPassword->clear();
    lineEditPassword->hide();
    labelPasswordInfo->hide();
    pushButtonGeneratePassword->hide();
    frameProtection->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    relayout();
}

// Can run many times, on each opening and on each change of SMS availability, so it rebuilds the
// options row from nothing.
void ConfigurationShareWidget::showProtectionOptions(bool sms)
{
    // takeAt() gives up ownership of the item, which must then be deleted. For a radio button this
    // frees only the layout's wrapper and the button lives on; the spacer is freed itself.
    while (QLayoutItem* item = horizontalLayoutProtectionOptions->takeAt(0))
        delete item;
    horizontalLayoutProtectionOptions->setSpacing(5);
    horizontalLayoutProtectionOptions->setContentsMargins(0, 0, 0, 0);
    fitRadio(radioButtonPasswordProtection);
    horizontalLayoutProtectionOptions->addWidget(radioButtonPasswordProtection, 0, Qt::AlignLeft);
    radioButtonPasswordProtection->show();
    if (sms) {
        fitRadio(radioButtonSMSProtection);
        horizontalLayoutProtectionOptions->addWidget(radioButtonSMSProtection, 0, Qt::AlignLeft);
        horizontalLayoutProtectionOptions->addItem(
            new QSpacerItem(500, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
        radioButtonSMSProtection->show();
    } else {
        radioButtonSMSProtection->hide();
    }
    // The flag keeps repeated openings from connecting the slots again, which would run them
    // several times per click. Connecting before the setChecked() calls below lets those calls
    // reach the slots.
    if (!radiosConnected) {
        radiosConnected = true;
        connect(radioButtonPasswordProtection, &QRadioButton::toggled, this,
                &ConfigurationShareWidget::onPasswordProtectionToggled);
        connect(radioButtonSMSProtection, &QRadioButton::toggled, this,
                &ConfigurationShareWidget::onSMSProtectionToggled);
    }
    // Password is used when SMS is not offered or when it was the last choice. With SMS offered
    // and passwordSelected false, SMS comes back after the switch goes off and on. If SMS is
    // withdrawn meanwhile, checking the password button sets passwordSelected to true, so offering
    // SMS again later keeps the password.
    if (!smsAvailable || passwordSelected) {
        labelPasswordInfo->setText(linkrecords::text("TVV2_PROTECTION_PASSWORD_WARNING"));
        radioButtonPasswordProtection->setChecked(true);
        // Shown explicitly because setChecked() emits nothing when the button is already checked,
        // as on a second opening.
        label->show();
        lineEditPassword->show();
        pushButtonGeneratePassword->show();
    } else {
        radioButtonSMSProtection->setChecked(true);
    }
    labelPasswordInfo->show();
    frameProtection->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    relayout();
}

void ConfigurationShareWidget::onPasswordProtectionToggled(bool checked)
{
    // toggled also fires for the button being unchecked; the other button's slot handles that half
    // of the change.
    if (!checked)
        return;
    passwordSelected = true;
    labelPasswordInfo->setText(linkrecords::text("TVV2_PROTECTION_PASSWORD_WARNING"));
    label->show();
    lineEditPassword->show();
    pushButtonGeneratePassword->show();
}

void ConfigurationShareWidget::onSMSProtectionToggled(bool checked)
{
    if (!checked)
        return;
    passwordSelected = false;
    labelPasswordInfo->setText(linkrecords::text("TVV2_PROTECTION_SMS_INFO"));
    labelPasswordInfo->setMaximumHeight(40);
    label->hide();
    // The field is hidden, not cleared: a typed password reappears if the user returns to the
    // password method.
    lineEditPassword->hide();
    pushButtonGeneratePassword->hide();
}

// exec() blocks until the dialog closes, and the dialog is still alive when its choice is read.
// Cancelling leaves the current expiry untouched.
void ConfigurationShareWidget::onOpenCalendarClicked()
{
    CustomDateTimeDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        dateTimeEditExpirationDate->setDateTime(dialog.selectedDateTime());
}

void ConfigurationShareWidget::showSMSProtection(bool sms)
{
    // Stored before the call below, because showProtectionOptions() reads this member as well as
    // its argument.
    smsAvailable = sms;
    if (protectionToggle->isChecked())
        showProtectionOptions(sms);
    else
        hideProtectionOptions();
}

void ConfigurationShareWidget::setSingleDownloadEnabled(bool enabled)
{
    singleDownloadToggle->setEnabled(enabled);
    // The warning is visible exactly when the switch is disabled.
    labelWarningDownloadOnly->setVisible(!enabled);
}

void ConfigurationShareWidget::setPassword(const QString& value)
{
    // A different text emits passwordChanged as typing does. Setting the same text emits nothing,
    // so a listener may write the value back without starting a loop.
    lineEditPassword->setText(value);
}

void ConfigurationShareWidget::setExpirationDate(const QDateTime& dateTime)
{
    // Day comes first and hours run to 23: 5 March 2030 at 2:07 pm reads 05/03/2030 14:07.
    dateTimeEditExpirationDate->setDisplayFormat("dd/MM/yyyy HH:mm");
    dateTimeEditExpirationDate->setDateTime(dateTime);
}

void ConfigurationShareWidget::setShareName(const QString& name)
{
    lineEditName->setText(name);
}

void ConfigurationShareWidget::setDownloadNotification(bool on)
{
    downloadNotificationToggle->setChecked(on);
}

void ConfigurationShareWidget::setRandomPasswordButtonIcon(const QIcon& icon)
{
    pushButtonGeneratePassword->setIcon(icon);
}
