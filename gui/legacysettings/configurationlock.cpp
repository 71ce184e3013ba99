/*
 * Decides whether a locked configuration may be changed, by asking for an administrator's
 * credentials. handle_configuration_lock lets unlocked configurations through and otherwise calls
 * the check held in the shared slot. The platform check passes the configuration's host and port
 * to has_admin_rights, which shows the login dialog, signs in and reads the account's admin flag.
 * Failure at one of these steps ends in false, so the change is refused by default.
 */
#include "gui/legacysettings/configurationlock.h"

#include "api/accountinfos.h"
#include "api/apifunctions.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/settings/settingservices.h"
#include "gui/windowfocuslistener.h"
#include "storage/dblog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

using legacytext::text;

namespace brinx {
namespace config {

namespace {

// Logs and displays the same text. It does not end the check, so callers still return false
// themselves.
void refuse(const QString& message)
{
    dblog::write(dblog::error, message.toStdString());
    settingservices::messages()->warn(message);
}

// The dialog and the button take the "cleanlooks" style where the platform
// has one; elsewhere they keep the application's.
void use_cleanlooks(QWidget& widget)
{
    // QStyleFactory::create returns null for a style the platform lacks, which leaves the widget
    // untouched.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("cleanlooks"))) {
        // setStyle does not take ownership, so the widget is made the parent to free the style
        // with it.
        style->setParent(&widget);
        widget.setStyle(style);
    }
}

} // namespace

// Returns true only when the dialog was accepted with both fields filled. After a cancel, login is
// empty and password keeps its earlier value; after an accept with one field blank, both are
// written although the result is false.
bool get_user_info(std::string& login, std::string& password)
{
    QDialog dialog(nullptr);
    dialog.setObjectName(QStringLiteral("ConfigurationLockDialog"));
    use_cleanlooks(dialog);
    dialog.setWindowIcon(QIcon(QStringLiteral(":/tolvane-logo.png")));
    auto* form = new QFormLayout(&dialog);
    auto* intro = new QLabel(text("TV_GUI_CONFLOCK_CONNECT_MSG"), &dialog);
    intro->setTextFormat(Qt::PlainText);
    form->addRow(intro);
    auto* login_edit = new QLineEdit(&dialog);
    login_edit->setObjectName(QStringLiteral("leAdminLogin"));
    form->addRow(text("TV_GUI_CONFLOCK_USR_MSG"), login_edit);
    auto* password_edit = new QLineEdit(&dialog);
    password_edit->setObjectName(QStringLiteral("leAdminPassword"));
    password_edit->setEchoMode(QLineEdit::Password);
    form->addRow(text("TV_GUI_CONFLOCK_PSW_MSG"), password_edit);
    auto* box = new QDialogButtonBox(&dialog);
    // A style set on a widget does not reach its children, hence the separate calls for box and
    // button.
    use_cleanlooks(*box);
    auto* connect_button = new QPushButton(text("TV_GUI_CONFLOCK_CONNECT_BUTTON_MSG"), box);
    connect_button->setObjectName(QStringLiteral("bAdminLogIn"));
    use_cleanlooks(*connect_button);
    connect_button->setFlat(false);
    connect_button->setStyleSheet(QStringLiteral("border:1px solid #000000;"));
    // AcceptRole makes a click emit the box's accepted signal, which the connection below turns
    // into closing the dialog as accepted.
    box->addButton(connect_button, QDialogButtonBox::AcceptRole);
    form->addRow(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);

    login.clear();
    dialog.adjustSize();
    dialog.show();
    auto* listener = windowfocuslistener::get_instance();
    // The listener is paused only while the modal dialog runs, and restarted before the result is
    // tested so that a cancel restarts it too.
    listener->stop_listening();
    const int result = dialog.exec();
    listener->start_listening();
    if (result != QDialog::Accepted)
        return false;
    login = login_edit->text().toStdString();
    password = password_edit->text().toStdString();
    return !login.empty() && !password.empty();
}

bool has_admin_rights(const std::string& host, unsigned int port)
{
    std::string login;
    std::string password;
    if (!get_user_info(login, password))
        return false;
    // A client of its own: the shared one keeps the signed-in user's token.
    apifunctions client(true, host, port);
    // 0 continues, 1 reports a bad password, 3 stops without a message, and other values report a
    // connection error.
    const int signed_in = client.authenticate(std::string(), login, password);
    if (signed_in == 1) {
        refuse(text("TV_GUI_CONFLOCK_BAD_PASSWORD"));
        return false;
    }
    if (signed_in == 3)
        return false;
    if (signed_in != 0) {
        refuse(text("TV_GUI_CONFLOCK_CONNECT_ERROR"));
        return false;
    }
    const auto answer = client.get_account_infos();
    // Takes ownership before the tests, so the account is freed on every return below.
    const std::unique_ptr<accountinfos> account(answer.first);
    if (answer.second != accountreturntype::Ok || account == nullptr) {
        refuse(text("TV_GUI_CONFLOCK_ACCOUNT_ERROR"));
        return false;
    }
    if (account->can_admin)
        return true;
    refuse(legacytext::format("TV_GUI_CONFLOCK_NOT_ADMIN", {QString::fromStdString(login)}));
    return false;
}

bool platform_admin_check::has_admin_rights(const userconfig& config)
{
    // The qualifier is needed: the unqualified name would find this one-argument member, which
    // hides the free function.
    return config::has_admin_rights(config.apiHost, config.port);
}

serviceslot<admin_check>& admin_check_slot()
{
    // Built on the first call and shared by later ones, so a check placed in the slot is seen by
    // every caller.
    static serviceslot<admin_check> slot;
    return slot;
}

bool handle_configuration_lock(userconfig config, generalsettings settings)
{
    // One flag is enough to require the check: with config unlocked but settings locked, the
    // administrator is still asked.
    if (!config.isConfigLocked && !settings.isConfigLocked)
        return true;
    const auto check = admin_check_slot().get();
    // With no check installed the change is refused, and only the log tells why.
    if (!check) {
        dblog::write(dblog::error, "[GUI] Verification administrateur indisponible : modification refusee");
        return false;
    }
    // Asked once: a locked configuration, or an unlocked one being locked.
    return check->has_admin_rights(config);
}

} // namespace config
} // namespace brinx
