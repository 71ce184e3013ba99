/*
 * Builds the User page of the settings and carries out its account actions. UserTabSettings lays
 * two panels over the same rectangle, and show_tab reveals one of them according to the connection
 * state, filling the account panel from the current configuration first. In that panel, reset,
 * repair and quit each ask for confirmation before they act. Reset and repair only write marks
 * through databasesynchronisation and then end or restart the application, so the work itself is
 * left to the next start.
 */
#include "gui/legacysettings/usertabsettings.h"

#include "api/apimanager.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/configurationlock.h"
#include "gui/legacysettings/connectionpanel.h"
#include "gui/legacysettings/legacytasks.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/qtmiscmethods.h"
#include "gui/settings/settingservices.h"
#include "gui/tolvanebutton.h"
#include "storage/TaskManager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using legacytext::text;

namespace {

// Lays the widgets in one row across the parent's full width. The width is read once, so the
// parent must have its final size before the call. The layout makes the strip the parent of the
// widgets, and the strip belongs to the panel, so nothing has to be deleted by hand.
QWidget* strip_of(QWidget* parent, int y, int height, std::initializer_list<QWidget*> widgets)
{
    auto* strip = new QWidget(parent);
    strip->setGeometry(0, y, parent->width(), height);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignRight);
    // This margin is the widget's own and adds to the layout's zero margins, which leaves a 5
    // pixel gap at the right edge.
    strip->setContentsMargins(0, 0, 5, 0);
    return strip;
}

TolvaneButton* action_button(QWidget* parent, const char* name, const char* image, const char* key)
{
    auto* button = new TolvaneButton(parent, QString::fromLatin1(name), QString::fromLatin1(image), QSize(),
                                     QSize(200, 25), false, TolvaneButton::disposition(0));
    button->setText(text(key), true);
    button->force_size();
    return button;
}

// Reset and repair change the stored configuration: a locked one needs an
// administrator first.
bool may_change_configuration()
{
    const userconfig config = configurationmanager::get_instance()->get_config();
    return brinx::config::handle_configuration_lock(config, generalsettings(config));
}

} // namespace

UserInfosPanel::UserInfosPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UserInfosPanel"));
    // The size must be set before the strips are built, because they are placed from width() and
    // height(). With a quit button 25 high, the bottom strip starts at 325 - 25 - 15 = 285.
    resize(280, 325);
    setWindowTitle(QStringLiteral("UserInfosPanel"));
    account_label = new QLabel(this);
    account_label->setObjectName(QStringLiteral("lUserInfosText"));
    account_label->setGeometry(20, 20, 241, 71);
    account_label->setFont(fontmanager::get_instance()->getBig1Font());
    account_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    account_label->setWordWrap(false);
    // Host and user names come from outside: never read as markup.
    account_label->setTextFormat(Qt::PlainText);

    reset_button =
        action_button(this, "bResetConfig", ":/change-user-icon.png", "TV_GUI_RESET_CONFIG_BUTTON");
    repair_button = new QPushButton(text("TV_GUI_REPAIR_BUTTON"), this);
    repair_button->setObjectName(QStringLiteral("bRepairConfig"));
    repair_button->setStyleSheet(
        QStringLiteral("QPushButton{background-color:#58595b; color:white; font:12px;}"));
    repair_button->setFixedSize(120, 20);
    quit_button = action_button(this, "bQuitTolvane", ":/cross-ico.png", "TV_GUI_QUIT_BUTTON");
    strip_of(this, 100, reset_button->height(), {reset_button, repair_button});
    strip_of(this, height() - quit_button->height() - 15, quit_button->height(), {quit_button});
    // Dashes hold the place of both values until init() supplies real ones.
    show_lines(QStringLiteral("-"), QStringLiteral("-"), 5);

    connect(reset_button, &TolvaneButton::clicked, this, &UserInfosPanel::resetConfigButtonClicked);
    connect(repair_button, &QPushButton::clicked, this, &UserInfosPanel::repairConfigButtonClicked);
    connect(quit_button, &TolvaneButton::clicked, this, &UserInfosPanel::quitTolvaneButtonClicked);
}

// Fits the label to the wider of the two lines before setting the text. Both lines are measured
// with the label's own font, so the font must be set earlier. On equal widths the host line is
// used.
void UserInfosPanel::show_lines(const QString& host, const QString& user, int margin)
{
    const QString first = text("TV_GUI_USERINFOS_HOST") + QStringLiteral("\t") + host;
    const QString second = text("TV_GUI_USERINFOS_IDENT") + QStringLiteral("\t") + user;
    const QFontMetrics metrics(account_label->font());
    const QString wider =
        metrics.boundingRect(first).width() >= metrics.boundingRect(second).width() ? first : second;
    QtMiscMethods::adapt_container_for_text_width(wider, *account_label, margin);
    account_label->setText(first + QStringLiteral("\n") + second);
}

// Can be called repeatedly: show_tab does so each time it shows this panel, which keeps the two
// lines in step with the stored configuration.
void UserInfosPanel::init(const userconfig& config)
{
    show_lines(QString::fromStdString(config.apiHost), QString::fromStdString(config.username), 40);
}

void UserInfosPanel::resetConfigButtonClicked()
{
    const userconfig config = configurationmanager::get_instance()->get_config();
    // A lock ends the reset at once with a logged warning, before any question is asked. Repair
    // differs: it hands the lock to handle_configuration_lock and goes on if that allows it.
    if (config.isConfigLocked) {
        const QString locked = text("TV_GUI_CONFLOCK_CONFIG_LOCKED");
        dblog::write(dblog::error, locked.toStdString());
        settingservices::messages()->warn(locked);
        return;
    }
    if (!settingservices::messages()->confirm(text("TV_GUI_RESET_CONFIG_MSG")))
        return;
    // The tasks and the settings stay: the next start runs the first-run
    // setup again and each task is synchronised as a new one.
    auto* db = databasesynchronisation::get_instance();
    db->set_property("disconnectmode", "true");
    for (const syncjob& job : config.tasks)
        db->deleteTaskStatus(job.id);
    // Comes last, after the property and the task statuses have been handed to the database
    // object.
    settingservices::upkeep()->quit();
}

// Passes two gates, the configuration lock and a general confirmation, before asking for a
// direction task by task. A refusal at either gate returns with no task status touched.
void UserInfosPanel::repairConfigButtonClicked()
{
    dblog::write(dblog::info, "[INFO] L'utilisateur a clique sur le bouton 'REPARER'.");
    if (!may_change_configuration())
        return;
    if (!settingservices::messages()->confirm(text("TV_GUI_REPAIR_CONFIG_MSG"))) {
        dblog::write(dblog::info,
                     "[INFO] L'utilisateur a clique sur le bouton 'ANNULER' de la fenetre de reparation.");
        return;
    }
    dblog::write(dblog::info,
                 "[INFO] L'utilisateur a clique sur le bouton 'VALIDER' de la fenetre de reparation.");
    const auto control = legacytasks::task_control_slot().get();
    bool repaired = false;
    // The registry is read again at each step: a dialog's loop may change it.
    for (int index = 0; index < TaskManager::getInstance()->getTaskList().size(); ++index) {
        // A copy, not a reference: the dialog opened below runs its own event loop, and the list
        // may change while this task is still in use.
        const SyncTask task = TaskManager::getInstance()->getTaskList().at(index);
        const std::string id = std::to_string(task.taskId);
        // Without a task control there is nobody to ask, so the result is empty and the task is
        // skipped like a declined one.
        const std::optional<SyncDirection> chosen =
            control ? control->ask_direction(task.localPath, this, true) : std::nullopt;
        if (!chosen) {
            dblog::write(dblog::info,
                         "[INFO] L'utilisateur a clique sur le bouton 'NE PAS REPARER' taid=" + id);
            // Declining concerns this task only; the loop goes on to the next.
            continue;
        }
        const std::string direction = TaskManager::directionName(*chosen);
        dblog::write(dblog::info, "[INFO] L'utilisateur a clique sur le bouton 'VALIDER' taid=" + id +
                                      " reinitDir=" + direction);
        databasesynchronisation::get_instance()->updateTaskStatus(task.taskId, false, direction);
        repaired = true;
    }
    // One chosen direction is enough: with three tasks and two declined, the application still
    // restarts. If all are declined, it keeps running.
    if (repaired)
        settingservices::upkeep()->restart();
}

void UserInfosPanel::quitTolvaneButtonClicked()
{
    dblog::write(dblog::info, "[DBG] L'utilisateur souhaite quitter l'application Tolvane");
    if (!settingservices::messages()->confirm(text("TV_GUI_QUIT_TOLVANE_WARNING")))
        return;
    dblog::write(dblog::info, "[DBG] L'utilisateur a quitte l'application Tolvane");
    // Only asks the event loop to end, so control returns here first.
    QCoreApplication::quit();
}

UserTabSettings::UserTabSettings(QWidget* parent) : TolvaneTabMenuContainer(parent)
{
    setObjectName(QStringLiteral("UserTabSettings"));
    resize(280, 325);
    setWindowTitle(QStringLiteral("UserTabSettings"));
    // Both panels are children of this page, share one rectangle and start hidden, so nothing
    // shows until show_tab() runs.
    connection_panel = new ConnectionPanel(this);
    connection_panel->setGeometry(0, 0, 280, 325);
    connection_panel->hide();
    infos_panel = new UserInfosPanel(this);
    infos_panel->setGeometry(0, 0, 280, 325);
    infos_panel->hide();
}

void UserTabSettings::show_tab()
{
    // Hiding both first means a change of connection state between two visits cannot leave the two
    // panels on top of each other.
    connection_panel->hide();
    infos_panel->hide();
    if (apimanager::get_instance()->get_connection_state() == brinx::connectionstate::never_connected) {
        connection_panel->show();
        return;
    }
    infos_panel->init(configurationmanager::get_instance()->get_config());
    infos_panel->show();
}
