#pragma once

#include "storage/userconfig.h"

#include <QDialog>
#include <functional>

class FocusResetter;
class ProxyPanel;
class QLabel;
class QPushButton;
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

// The "Configure a proxy" link of the sign-in forms, at `place`.
QPushButton* make_proxy_link(QWidget* parent, const QRect& place);

// Runs the dialog modally over `owner`, at most one per owner (`open` points
// at it while it runs). Accepted settings go to `accepted`; nothing of the
// owner is touched once the owner went away during the run.
void run_proxy_dialog(QWidget* owner, ConfigureProxyModal*& open, const userconfig::ProxyConfig& settings,
                      const std::function<void(const userconfig::ProxyConfig&)>& accepted);
