/*
 * Builds a page of six check boxes, an update prompt and a report button, and carries the boxes'
 * values between a userconfig and a generalsettings. init_content fills the boxes and keeps the
 * loaded record in stored; get_settings copies that record and overwrites the six shown values, so
 * init_content has to run first. A report is sent on a pool thread, and export_watcher both
 * announces its end and marks that one is under way.
 */
#include "gui/legacysettings/generaltabsettings.h"

#include "MiscClasses/macoswrapper.h"
#include "gui/fakestyle.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/qtmiscmethods.h"
#include "gui/settings/settingservices.h"
#include "gui/tolvanebutton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QtConcurrent>

using legacytext::text;

namespace {

// The switches share their left edge and size, so a row is given by y alone: 5, 35, 65, 95 and 125
// lie exactly one box height of 30 apart. With Qt::TabFocus a click toggles a box but does not
// move the keyboard focus to it.
QCheckBox* switch_box(QWidget* parent, const char* name, int y)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(11, y, 261, 30);
    box->setFont(fontmanager::get_instance()->getNormalFont());
    box->setFocusPolicy(Qt::TabFocus);
    return box;
}

void set_fitted(QCheckBox* box, const char* key, int margin)
{
    // The caption is handed to the fitting helper as an argument because the box does not carry it
    // yet.
    const QString caption = text(key);
    QtMiscMethods::adapt_container_for_text_width(caption, *box, margin);
    box->setText(caption);
}

} // namespace

GeneralTabSettings::GeneralTabSettings(QWidget* parent) : TolvaneTabMenuContainer(parent)
{
    setObjectName(QStringLiteral("GeneralTabSettings"));
    resize(280, 325);
    setWindowTitle(QStringLiteral("GeneralTabSettings"));

    startup_launch_box = switch_box(this, "cbStartupLaunch", 5);
    transfers_notifications_box = switch_box(this, "cbActivateTransfersNotifications", 35);
    auto_lock_box = switch_box(this, "cbAutoLock", 65);
    auto_lock_box->setToolTip(text("TV_GUI_AUTO_LOCK_TOOLTIP"));
    accept_reports_box = switch_box(this, "cbAcceptReports", 95);
    helper_box = switch_box(this, "cbHelper", 125);
    helper_box->setToolTip(text("TV_GUI_HELPER_TOOLTIP"));

    update_helper_label = new QLabel(text("TV_GUI_UPDATE_HELPER_LABEL"), this);
    update_helper_label->setGeometry(11, 145, 261, 20);
    update_helper_label->setFont(fontmanager::get_instance()->getNormalFont());
    update_helper_label->setStyleSheet(QStringLiteral("QLabel{color: #8CC857; border: none;}"));
    update_helper_button = new QPushButton(text("TV_GUI_UPDATE_HELPER_BUTTON2"), this);
    update_helper_button->setGeometry(11, 165, 261, 20);
    update_helper_button->setToolTip(text("TV_GUI_UPDATE_HELPER_BUTTON_TOOLTIP"));
    update_helper_button->setStyleSheet(QStringLiteral(
        "QPushButton{color: #8CC857; border: none; text-decoration: underline; text-align: left;} "
        "QPushButton:pressed{ border: none; } QPushButton:focus:pressed{ border:none; }"));
    // Starts below the update prompt, whose button ends at 165 + 20 = 185. hideUpdateButton later
    // moves it to 155, directly under the helper box (125 + 30).
    config_lock_box = switch_box(this, "cb_config_lock", 195);

    set_fitted(startup_launch_box, "TV_GUI_LAUNCH_AT_STARTUP", 15);
    set_fitted(transfers_notifications_box, "TV_GUI_ACTIVATE_TRANSFERS_NOTIFICATIONS", 5);
    set_fitted(accept_reports_box, "TV_GUI_ACCEPT_REPORTS", 5);
    set_fitted(helper_box, "TV_GUI_USE_HELPER", 5);
    set_fitted(auto_lock_box, "TV_GUI_AUTO_LOCK", 5);
    set_fitted(config_lock_box, "TV_GUI_LOCK_CONFIG", 5);

    export_log_button =
        new TolvaneButton(this, QStringLiteral("bExportLog"), QStringLiteral(":/upload-arrow.png"), QSize(),
                          QSize(260, 15), false, TolvaneButton::disposition(0));
    export_log_button->setText(text("TV_GUI_SEND_LOG_BUTTON"), true);
    export_log_button->force_size();
    // The strip spans the page's 280 pixels and the layout pushes the button to the right; the
    // strip's own margin keeps 5 pixels free there. It takes its height from the button, so it is
    // made after force_size.
    auto* strip = new QWidget(this);
    strip->setGeometry(0, 295, width(), export_log_button->height());
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(export_log_button, 0, Qt::AlignRight);
    strip->setContentsMargins(0, 0, 5, 0);

    // The lock switch is one of the switches: the same size as its neighbours.
    std::vector<QWidget*> unified{startup_launch_box, transfers_notifications_box,
                                  auto_lock_box,      accept_reports_box,
                                  helper_box,         config_lock_box};
    // Runs after the captions have gone through set_fitted, so the common size is worked out from
    // boxes that already hold their texts.
    QtMiscMethods::unify_font_size(unified);
    for (QCheckBox* box : {startup_launch_box, transfers_notifications_box, accept_reports_box, helper_box,
                           auto_lock_box, config_lock_box}) {
        // QWidget::setStyle does not take ownership, so each style becomes a child of its box and
        // is deleted with it.
        auto* style = new FakeStyle();
        style->setParent(box);
        box->setStyle(style);
    }

    connect(export_log_button, &TolvaneButton::clicked, this, &GeneralTabSettings::bExportLogClicked);
    connect(update_helper_button, &QPushButton::clicked, this, &GeneralTabSettings::updateDllSlot);
    hideUpdateButton();
}

void GeneralTabSettings::init_content(const userconfig& config)
{
    // The stored choice wins over the state the system reports, and the system is written to only
    // when the two differ.
    if (config.startupLaunch != macoswrapper::is_launched_at_startup())
        macoswrapper::set_launch_at_startup(config.startupLaunch);
    stored = generalsettings(config);
    startup_launch_box->setChecked(config.startupLaunch);
    transfers_notifications_box->setChecked(config.transfersNotifications);
    accept_reports_box->setChecked(config.acceptReports);
    helper_box->setChecked(config.helper);
    auto_lock_box->setChecked(config.autoLock);
    config_lock_box->setChecked(config.isConfigLocked);
}

generalsettings GeneralTabSettings::get_settings() const
{
    // Works on a copy, so stored stays as loaded and the call can be repeated while the user is
    // still changing boxes.
    generalsettings settings = stored;
    settings.startupLaunch = startup_launch_box->isChecked();
    settings.transfersNotifications = transfers_notifications_box->isChecked();
    settings.acceptReports = accept_reports_box->isChecked();
    settings.helper = helper_box->isChecked();
    settings.autoLock = auto_lock_box->isChecked();
    settings.isConfigLocked = config_lock_box->isChecked();
    return settings;
}

void GeneralTabSettings::hideUpdateButton()
{
    update_helper_button->hide();
    update_helper_label->hide();
    // The target height is absolute, not an offset, so calling this again leaves the switch where
    // it is.
    config_lock_box->move(config_lock_box->x(), 155);
}

void GeneralTabSettings::bExportLogClicked()
{
    // A watcher that still exists means a report is being sent, and a second one is not started
    // beside it.
    if (export_watcher != nullptr)
        return;
    export_log_button->setEnabled(false);
    export_watcher = new QFutureWatcher<void>();
    // Connected before the future is set, so that a report that ends at once is still noticed.
    connect(export_watcher, &QFutureWatcher<void>::finished, this, &GeneralTabSettings::logExportFinished);
    // Fetched here and captured by value, so the pool thread uses no member of the page.
    const auto reporter = settingservices::reporter();
    export_future = QtConcurrent::run([reporter] { reporter->send(); });
    export_watcher->setFuture(export_future);
}

void GeneralTabSettings::logExportFinished()
{
    delete export_watcher;
    // Null again lets the next click pass the check in bExportLogClicked.
    export_watcher = nullptr;
    export_log_button->setEnabled(true);
}

void GeneralTabSettings::updateDllSlot()
{
    // The page does no updating itself; it only passes the click on to whoever is connected.
    emit updateDllButtonClicked();
}
