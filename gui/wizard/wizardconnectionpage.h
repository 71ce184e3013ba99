#pragma once

#include "gui/legacysettings/guiconnection.h"
#include "gui/wizard/tolvanewizardpage.h"

class ConfigureProxyModal;
class PlaceHolderLineEdit;
class QPushButton;
class QLabel;
class TolvaneLineEdit;

// The wizard's sign-in step: the platform address only (the account is
// chosen in the browser); the wizard moves on once signed in.
class WizardConnectionPage : public TolvaneWizardPage
{
    Q_OBJECT
public:
    WizardConnectionPage(wizardconfig& config, QWidget* parent);
    void init() override;
    bool next_step_clicked() override;
    GuiConnection& controller() { return connection; }

public slots:
    void connectButtonClicked();
    void connectionFinished(bool ok);
    void proxyButtonClicked();

private:
    void start_connection();
    void set_proxy_link_enabled(bool enabled);

    TolvaneLineEdit* login_field;
    QLabel* login_caption;
    TolvaneLineEdit* password_field;
    QLabel* password_caption;
    QLabel* url_caption;
    QLabel* status_label;
    QPushButton* proxy_button;
    ConfigureProxyModal* open_proxy_dialog = nullptr;
    wizardconfig& config;
    // Saved with the tasks when the wizard is finished.
    GuiConnection connection{true};
    PlaceHolderLineEdit* url_field;
};
