/*
 * Keeps a working copy of the record for the general options and writes them back when the page
 * closes. The constructor connects page and controller both ways, then sends the stored values to
 * the page; user clicks travel back as page signals. When the page emits closed, saveChanges
 * passes on the startup choice and copies the options into the dialog's record. Error reports are
 * sent on a worker thread, apart from that save, and the report button is grey until the send is
 * over.
 */
#include "gui/settings/generalsetting.h"

#include "gui/settings/pageform.h"
#include "gui/settings/settingservices.h"
#include "ipc/externalconfig.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace pageform;

GeneralSettingWidget::GeneralSettingWidget(QWidget* parent) : CustomWidget(parent)
{
    setObjectName(QStringLiteral("GeneralSettingWidget"));
    resize(453, 320);
    auto* root = new QVBoxLayout(this);
    root->setObjectName(QStringLiteral("verticalLayout"));
    margins(root, 0, 0, 0, 0, 0);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* options = new QVBoxLayout(frame);
    options->setObjectName(QStringLiteral("verticalLayout_2"));
    margins(options, 25, 24, 20, 24, 12);
    startupCheck = check_box(frame, QStringLiteral("startupCheck"), "GENERAL_SETTINGS_START_UP", 14);
    notifCheck = check_box(frame, QStringLiteral("notifCheck"), "GENERAL_SETTINGS_NOTFICATIONS", 14);
    fileLockCheck = check_box(frame, QStringLiteral("fileLockCheck"), "GENERAL_SETTINGS_AUTO_LOCK", 14);
    errorCheck = check_box(frame, QStringLiteral("errorCheck"), "GENERAL_SETTINGS_AUTO_ERROR_REPORT", 14);
    configLockCheck = check_box(frame, QStringLiteral("configLockCheck"), "GENERAL_SETTINGS_CONFIG_LOCK", 14);
    // The helper option (toolCheck) is never shown: it is not built.
    for (QCheckBox* box : {startupCheck, notifCheck, fileLockCheck, errorCheck, configLockCheck})
        options->addWidget(box);
    // The lock can be seen here but not changed; setLocked leaves this box out so that unlocking
    // does not enable it.
    configLockCheck->setEnabled(false);
    root->addWidget(frame, 1);

    auto* frame2 = new QFrame(this);
    frame2->setObjectName(QStringLiteral("frame_2"));
    frame2->setFrameShape(QFrame::StyledPanel);
    frame2->setFrameShadow(QFrame::Raised);
    auto* row = new QHBoxLayout(frame2);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    margins(row, 32, 24, 32, 24, 6);
    row->addStretch(1);
    reportBtn =
        button(frame2, QStringLiteral("reportBtn"), "GENERAL_SETTINGS_SEND_REPORT", "Button secondary small");
    QFont font = reportBtn->font();
    font.setPointSize(13);
    reportBtn->setFont(font);
    row->addWidget(reportBtn);
    root->addWidget(frame2);

    // clicked does not fire on setChecked, so the slots that load values below do not echo them
    // back to the controller.
    connect(startupCheck, &QCheckBox::clicked, this, &GeneralSettingWidget::startupEnabled);
    connect(notifCheck, &QCheckBox::clicked, this, &GeneralSettingWidget::notificationsEnabled);
    connect(fileLockCheck, &QCheckBox::clicked, this, &GeneralSettingWidget::officeLockEnabled);
    connect(errorCheck, &QCheckBox::clicked, this, &GeneralSettingWidget::errorReportsEnabled);
    connect(configLockCheck, &QCheckBox::clicked, this, &GeneralSettingWidget::configLockEnabled);
    connect(reportBtn, &QPushButton::clicked, this, &GeneralSettingWidget::errorReportButtonClicked);
}

void GeneralSettingWidget::setLocked(bool locked)
{
    for (QCheckBox* box : {startupCheck, notifCheck, fileLockCheck, errorCheck})
        box->setEnabled(!locked);
}

void GeneralSettingWidget::enableStartup(bool value)
{
    startupCheck->setChecked(value);
}
void GeneralSettingWidget::enableNotifications(bool value)
{
    notifCheck->setChecked(value);
}
void GeneralSettingWidget::enableOfficeLock(bool value)
{
    fileLockCheck->setChecked(value);
}
void GeneralSettingWidget::enableErrorReports(bool value)
{
    errorCheck->setChecked(value);
}
// No box exists for this option, so there is nothing to update; the slot gives the connection in
// wire a target.
void GeneralSettingWidget::enableHelpers(bool) {}
void GeneralSettingWidget::enableConfigLock(bool value)
{
    configLockCheck->setEnabled(false);
    configLockCheck->setChecked(value);
}
void GeneralSettingWidget::enableReportButton(bool value)
{
    reportBtn->setEnabled(value);
}

GeneralSettingController::GeneralSettingController(userconfig& record, QWidget* parent)
    : GeneralSettingController(record, new GeneralSettingWidget(parent))
{
}

// own is a full copy made now; dialogRecord points at the caller's record, which must still exist
// when the page closes.
GeneralSettingController::GeneralSettingController(userconfig& record, GeneralSettingWidget* page)
    : WidgetController(page, nullptr), dialogRecord(&record), own(record)
{
    wire(page);
}

void GeneralSettingController::wire(GeneralSettingWidget* page)
{
    // The two classes use the same names in opposite roles: the controller signal startupEnabled
    // drives the page slot enableStartup, and the page signal startupEnabled drives the controller
    // slot enableStartup.
    connect(this, &GeneralSettingController::startupEnabled, page, &GeneralSettingWidget::enableStartup);
    connect(this, &GeneralSettingController::notificationsEnabled, page,
            &GeneralSettingWidget::enableNotifications);
    connect(this, &GeneralSettingController::officeLockEnabled, page,
            &GeneralSettingWidget::enableOfficeLock);
    connect(this, &GeneralSettingController::errorReportsEnabled, page,
            &GeneralSettingWidget::enableErrorReports);
    connect(this, &GeneralSettingController::helpersEnabled, page, &GeneralSettingWidget::enableHelpers);
    connect(this, &GeneralSettingController::configLockEnabled, page,
            &GeneralSettingWidget::enableConfigLock);
    connect(this, &GeneralSettingController::reportButtonEnabled, page,
            &GeneralSettingWidget::enableReportButton);
    connect(page, &GeneralSettingWidget::startupEnabled, this, &GeneralSettingController::enableStartup);
    connect(page, &GeneralSettingWidget::notificationsEnabled, this,
            &GeneralSettingController::enableNotifications);
    connect(page, &GeneralSettingWidget::officeLockEnabled, this,
            &GeneralSettingController::enableOfficeLock);
    connect(page, &GeneralSettingWidget::errorReportsEnabled, this,
            &GeneralSettingController::enableErrorReports);
    connect(page, &GeneralSettingWidget::helpersEnabled, this, &GeneralSettingController::enableHelpers);
    connect(page, &GeneralSettingWidget::configLockEnabled, this,
            &GeneralSettingController::enableConfigLock);
    connect(page, &GeneralSettingWidget::errorReportButtonClicked, this,
            &GeneralSettingController::sendErrorReport);
    connect(page, &CustomWidget::closed, this, &GeneralSettingController::saveChanges);

    // Sent after the connections, because a signal with no receiver is lost. The values reach the
    // page before the constructor returns.
    emit startupEnabled(own.startupLaunch);
    emit notificationsEnabled(own.transfersNotifications);
    emit officeLockEnabled(own.autoLock);
    emit errorReportsEnabled(own.acceptReports);
    emit helpersEnabled(own.helper);
    emit configLockEnabled(own.isConfigLocked);
    // A report may already be under way when the page is built, so the button does not simply
    // start enabled.
    emit reportButtonEnabled(!settingservices::reporter()->is_sending());
    page->setLocked(own.isConfigLocked);
}

// Sends the report without blocking the GUI: greys the button, starts a pool thread and lets the
// watcher's finished signal turn the button on again, whether the send succeeded or failed.
void GeneralSettingController::sendErrorReport()
{
    auto reporter = settingservices::reporter();
    // The watcher also guards against a second click before the button greys.
    if (reporter->is_sending() || (watcher != nullptr && watcher->isRunning()))
        return;
    emit reportButtonEnabled(false);
    // Made on first use and then reused, so finished is connected once. The connection comes
    // before setFuture, so a send that ends quickly is not missed.
    if (watcher == nullptr) {
        watcher = new QFutureWatcher<void>(this);
        connect(watcher, &QFutureWatcher<void>::finished, this,
                &GeneralSettingController::enableReportButton);
    }
    // Services and texts are fetched here, on the calling thread, and captured by value. The
    // lambda does not capture this, so it can finish after the controller is gone.
    auto messages = settingservices::messages();
    const QString title = pageform::text("REPORT_SUCCESS_MSG_TITLE");
    const QString done = pageform::text("REPORT_SUCCESS_MSG");
    const QString failed = pageform::text("REPORT_FAILURE_MSG");
    // notify and warn are called from the pool thread, so the message service has to accept calls
    // from outside the GUI thread.
    watcher->setFuture(QtConcurrent::run([reporter, messages, title, done, failed] {
        if (reporter->send())
            messages->notify(title, done);
        else
            messages->warn(failed);
    }));
}

// The watcher delivers finished in the thread it lives in, so the button is not touched from the
// worker.
void GeneralSettingController::enableReportButton()
{
    emit reportButtonEnabled(true);
}

void GeneralSettingController::saveChanges()
{
    externalconfig::set_launch_at_startup(own.startupLaunch);
    // Copied field by field because own dates from when the page was built: copying all of it
    // would undo changes made since to other fields, such as limitUpload.
    dialogRecord->startupLaunch = own.startupLaunch;
    dialogRecord->transfersNotifications = own.transfersNotifications;
    dialogRecord->autoLock = own.autoLock;
    dialogRecord->acceptReports = own.acceptReports;
    dialogRecord->helper = own.helper;
    dialogRecord->isConfigLocked = own.isConfigLocked;
}
