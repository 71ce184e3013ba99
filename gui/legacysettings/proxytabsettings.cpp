/*
 * Wraps one ProxyPanel as a tab page: it is built from a default record, init_content() loads the
 * stored one, and get_settings() reads the edited state straight from the panel.
 */
#include "gui/legacysettings/proxytabsettings.h"

#include "gui/legacysettings/proxypanel.h"

ProxyTabSettings::ProxyTabSettings(QWidget* parent) : TolvaneTabMenuContainer(parent)
{
    resize(280, 325);
    setWindowTitle(QStringLiteral("ProxyTabSettings"));
    panel = new ProxyPanel(this, userconfig::ProxyConfig());
    panel->setGeometry(0, 10, 280, 325);
}

void ProxyTabSettings::init_content(const userconfig::ProxyConfig& config)
{
    panel->init_settings(config);
}

userconfig::ProxyConfig ProxyTabSettings::get_settings() const
{
    return panel->get_config();
}
