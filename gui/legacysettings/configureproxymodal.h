#pragma once

#include "storage/userconfig.h"

#include <QDialog>

class FocusResetter;
class ProxyPanel;
class QLabel;
class TolvaneButton;

// A frameless modal dialog around a proxy panel: the check button accepts,
// the cross button and Escape cancel. The caller reads get_config() after
// an accepted run; the dialog itself changes no stored setting.
class ConfigureProxyModal : public QDialog
{
    Q_OBJECT
public:
    ConfigureProxyModal(QWidget* parent, const userconfig::ProxyConfig& config);

    userconfig::ProxyConfig get_config() const;

private:
    TolvaneButton* accept_button;
    TolvaneButton* cancel_button;
    ProxyPanel* panel = nullptr;
    QLabel* title_label;
    FocusResetter* focus_resetter;
};
