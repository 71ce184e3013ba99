/*
 * Shows a proxy record as a form and builds a new record from it. The constructor places the
 * controls, loads the record through init_settings() and only then connects the signals; from
 * there on refresh_controls() derives what is enabled from the mode, the type and the
 * authentication box. get_config() reads the same controls, so the enabled state of the
 * authentication box is part of the data and not just appearance. server_text() and get_config()
 * have to agree on how a default port is written, or a loaded address would read back differently.
 */
#include "gui/legacysettings/proxypanel.h"

#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/legacywidgets.h"
#include "gui/qtmiscmethods.h"
#include "gui/settings/proxyaddress.h"
#include "gui/tolvanelineedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>

using legacytext::text;
using legacywidgets::bottom_of;
using legacywidgets::placed;
using legacywidgets::set_fitted_text;

namespace {

QString server_text(const userconfig::ProxyConfig& config)
{
    const QString host = QString::fromStdString(config.proxyhost);
    const unsigned int port = config.proxyport;
    // A script address is a URL with colons of its own, so it is shown untouched, without brackets
    // or port.
    if (config.proxytype == ProxyPanel::pac_script)
        return host;
    // The default port is left out because get_config() fills it in again; a stored 0 is shown the
    // same way and reads back as 1080. A host with a colon is taken for an IPv6 address and
    // bracketed, ::1 becoming [::1], so that its colons are not mistaken for the one before a
    // port.
    if (port == ProxyPanel::default_port || port == 0)
        return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return proxyaddress::format(host, port);
}

} // namespace

ProxyPanel::ProxyPanel(QWidget* parent, const userconfig::ProxyConfig& config) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ProxyPanel"));
    resize(280, 242);
    setWindowTitle(QStringLiteral("ProxyPanel"));
    const QFont normal = fontmanager::get_instance()->getNormalFont();

    // The rows are chained with bottom_of(), so a changed height or gap moves every row below it.
    // The modes lie at y 5, 25 and 45, the type at 75, the server at 107, the authentication box
    // at 137, the user at 157 and the password at 187.
    proxy_caption = placed<QLabel>(this, "lProxyText", 10, 5, 90, 20);
    proxy_caption->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding));
    none_button = placed<QRadioButton>(this, "rbNone", 112, 5, 151, 20);
    auto_button = placed<QRadioButton>(this, "rbAuto", 112, bottom_of(none_button, 0), 151, 20);
    manual_button = placed<QRadioButton>(this, "rbManual", 112, bottom_of(auto_button, 0), 151, 20);
    type_caption = placed<QLabel>(this, "lProxyType", 10, bottom_of(manual_button, 10), 90, 20);
    type_list = placed<QComboBox>(this, "cbbProxyType", 112, type_caption->y(), 71, 22);
    server_caption = placed<QLabel>(this, "lServerText", 10, bottom_of(type_list, 10), 90, 20);
    server_field = placed<PlaceHolderLineEdit>(this, "leProxy", 110, server_caption->y(), 151, 20);
    authentication_box =
        placed<QCheckBox>(this, "cbAuthentication", 110, bottom_of(server_field, 10), 151, 20);
    user_caption = placed<QLabel>(this, "lUserText", 10, bottom_of(authentication_box, 0), 90, 20);
    user_field = placed<QLineEdit>(this, "leUser", 110, user_caption->y(), 151, 20);
    password_caption = placed<QLabel>(this, "lPasswordText", 10, bottom_of(user_field, 10), 90, 20);
    password_field = placed<QLineEdit>(this, "lePassword", 110, password_caption->y(), 151, 20);
    // A secret: never shown in clear, never copied out of the field.
    password_field->setEchoMode(QLineEdit::Password);

    // The server field gets its font further down, from its caption, once the sizes are unified.
    for (QWidget* widget : children_in_order())
        if (widget != server_field)
            widget->setFont(normal);
    for (QLabel* label : {proxy_caption, type_caption, server_caption, user_caption, password_caption})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{none_button, auto_button, manual_button, authentication_box})
        widget->setFocusPolicy(Qt::TabFocus);
    type_list->setFocusPolicy(Qt::NoFocus);
    // Each entry carries its type value as item data. Loading and reading go through that data and
    // not the position, so entries can be reordered without changing what is stored.
    type_list->addItem(QStringLiteral("HTTP"), userconfig::ProxyConfig::Http);
    type_list->addItem(QStringLiteral("Socks4"), userconfig::ProxyConfig::Socks4);
    type_list->addItem(QStringLiteral("Socks4a"), userconfig::ProxyConfig::Socks4A);
    type_list->addItem(QStringLiteral("Socks5"), userconfig::ProxyConfig::Socks5);
    type_list->addItem(QStringLiteral("Socks5h"), userconfig::ProxyConfig::Socks5Hostname);
    type_list->setCurrentIndex(0);

    set_fitted_text(proxy_caption, text("TV_GUI_PROXY_TEXT"));
    set_fitted_text(none_button, text("TV_GUI_PROXY_NONE"));
    set_fitted_text(auto_button, text("TV_GUI_PROXY_AUTO"));
    set_fitted_text(manual_button, text("TV_GUI_PROXY_MANUAL"));
    set_fitted_text(type_caption, text("TV_GUI_PROXY_TYPE"));
    set_fitted_text(server_caption, text("TV_GUI_PROXY_SERVER_TEXT"));
    set_fitted_text(authentication_box, text("TV_GUI_PROXY_AUTHENTICATION"));
    set_fitted_text(user_caption, text("TV_GUI_PROXY_USER"));
    set_fitted_text(password_caption, text("TV_GUI_PROXY_PASSWORD"));

    // Runs before the sizes are unified, as it may change the server caption, and before the
    // connections below exist, so that no refresh_controls() call interferes with the first load.
    init_settings(config);

    std::vector<QWidget*> unified;
    for (QWidget* widget : children_in_order())
        if (widget != server_field)
            unified.push_back(widget);
    // Each text was fitted to its own box and may have ended at its own font size; this brings
    // them to a common one.
    QtMiscMethods::unify_font_size(unified);
    server_field->setFont(server_caption->font());
    server_field->setPlaceholderText(text(
        config.proxytype == pac_script ? "TV_GUI_PROXY_PAC_PLACEHOLDER" : "TV_GUI_PROXY_SERVER_PLACEHOLDER"));

    setTabOrder(none_button, auto_button);
    setTabOrder(auto_button, manual_button);
    setTabOrder(manual_button, type_list);
    setTabOrder(type_list, server_field);
    setTabOrder(server_field, authentication_box);
    setTabOrder(authentication_box, user_field);
    setTabOrder(user_field, password_field);

    for (QWidget* widget :
         std::initializer_list<QWidget*>{none_button, auto_button, manual_button, authentication_box})
        legacywidgets::give_fake_style(widget);

    for (QRadioButton* button : {none_button, auto_button, manual_button})
        connect(button, &QRadioButton::toggled, this, &ProxyPanel::refresh_controls);
    connect(type_list, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ProxyPanel::refresh_controls);
    connect(authentication_box, &QCheckBox::stateChanged, this, &ProxyPanel::refresh_controls);
}

// A control missing from this list gets neither the common font nor the repolish after a change of
// state.
QList<QWidget*> ProxyPanel::children_in_order() const
{
    return {proxy_caption, none_button,      auto_button,   manual_button,      server_caption,
            server_field,  type_caption,     type_list,     authentication_box, user_caption,
            user_field,    password_caption, password_field};
}

void ProxyPanel::set_manual_controls(bool enabled)
{
    for (QWidget* widget :
         std::initializer_list<QWidget*>{type_caption, type_list, server_caption, server_field})
        widget->setEnabled(enabled);
}

void ProxyPanel::set_credentials(bool enabled)
{
    for (QWidget* widget :
         std::initializer_list<QWidget*>{user_caption, user_field, password_caption, password_field})
        widget->setEnabled(enabled);
}

void ProxyPanel::init_settings(const userconfig::ProxyConfig& config)
{
    // Without a proxy, or with an automatic one, the record's type, server and user are not
    // loaded; those controls are only disabled.
    if (!config.useproxy || config.proxyauto) {
        none_button->setChecked(!config.useproxy);
        auto_button->setChecked(config.proxyauto);
        set_manual_controls(false);
        authentication_box->setEnabled(false);
        set_credentials(false);
        return;
    }
    // Nothing here enables the type and server controls: they are enabled from construction, or by
    // refresh_controls() when this call toggles the button.
    manual_button->setChecked(true);
    // findData() gives -1 for a type the list does not offer, and the current entry then stays
    // selected.
    const int entry = type_list->findData(config.proxytype);
    if (entry >= 0)
        type_list->setCurrentIndex(entry);
    server_field->setText(server_text(config));
    server_field->setCursorPosition(0);
    // Socks4 is the one listed type used without credentials; Socks4a keeps them.
    if (config.proxytype == userconfig::ProxyConfig::Socks4) {
        authentication_box->setEnabled(false);
        set_credentials(false);
        return;
    }
    // The user name alone decides whether the box is ticked, so a password stored without a user
    // is not loaded.
    const bool with_user = !config.proxyuser.empty();
    authentication_box->setChecked(with_user);
    set_credentials(with_user);
    if (with_user) {
        user_field->setText(QString::fromStdString(config.proxyuser));
        password_field->setText(QString::fromStdString(config.proxypass));
    }
    // Set last: the setChecked() and setCurrentIndex() calls above can run refresh_controls(),
    // which puts the plain server caption back.
    if (config.proxytype == pac_script)
        server_caption->setText(text("TV_GUI_PROXY_PAC_URL"));
}

// A change of mode toggles both the button left and the button taken, so this runs twice for one
// click. It works from the current states alone, so the second run gives the same result.
void ProxyPanel::refresh_controls()
{
    // Blocked per control: the changes below must not call this slot again.
    const QSignalBlocker block_none(none_button);
    const QSignalBlocker block_auto(auto_button);
    const QSignalBlocker block_manual(manual_button);
    const QSignalBlocker block_type(type_list);
    const QSignalBlocker block_authentication(authentication_box);
    if (none_button->isChecked() || auto_button->isChecked()) {
        set_manual_controls(false);
        authentication_box->setEnabled(false);
        set_credentials(false);
    } else {
        set_manual_controls(true);
        if (type_list->currentIndex() >= 0) {
            if (type_list->currentData().toUInt() == userconfig::ProxyConfig::Socks4) {
                authentication_box->setEnabled(false);
                set_credentials(false);
            } else {
                // The tick itself is not touched while the box is disabled, so leaving Socks4 or
                // returning to manual brings the credentials back as they were.
                authentication_box->setEnabled(true);
                set_credentials(authentication_box->isChecked());
            }
            server_caption->setText(text("TV_GUI_PROXY_SERVER_TEXT"));
            server_field->setPlaceholderText(text("TV_GUI_PROXY_SERVER_PLACEHOLDER"));
        }
    }
    // Style rules that depend on the enabled state are applied again to the whole form.
    for (QWidget* widget : children_in_order())
        legacywidgets::repolish(widget);
}

// Starts from a default record and fills in just what the chosen mode uses: none returns it
// unchanged, and automatic sets two flags without type or server.
userconfig::ProxyConfig ProxyPanel::get_config() const
{
    userconfig::ProxyConfig config;
    if (none_button->isChecked())
        return config;
    config.useproxy = true;
    if (auto_button->isChecked()) {
        config.proxyauto = true;
        return config;
    }
    if (type_list->currentIndex() >= 0)
        config.proxytype = type_list->currentData().toUInt();
    // "[v6]:port" and "host:port"; a missing, unreadable or unusable port is
    // the default one.
    const proxyaddress::address where = proxyaddress::parse(server_field->text());
    config.proxyhost = where.host.toStdString();
    config.proxyport = proxyaddress::valid_port(where.port) ? where.port : default_port;
    // Both tests are needed, since under Socks4 the box can be ticked yet disabled. isEnabled() is
    // also false while a parent is disabled, so a panel disabled as a whole reads back without
    // credentials.
    if (authentication_box->isEnabled() && authentication_box->isChecked()) {
        config.proxyuser = user_field->text().toStdString();
        config.proxypass = password_field->text().toStdString();
    }
    return config;
}
