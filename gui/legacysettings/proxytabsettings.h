#pragma once

#include "gui/tolvanetabs.h"
#include "storage/userconfig.h"

class ProxyPanel;

// The Proxy page of the settings window: its proxy panel.
class ProxyTabSettings : public TolvaneTabMenuContainer
{
    Q_OBJECT
public:
    explicit ProxyTabSettings(QWidget* parent);

    void show_tab() override {}
    void init_content(const userconfig::ProxyConfig& config);
    userconfig::ProxyConfig get_settings() const;

private:
    ProxyPanel* panel;
};
