#pragma once

#include "gui/legacysettings/guiconnection.h"
#include "gui/wizard/tolvanewizardpage.h"

class PlaceHolderLineEdit;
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

private:
    void start_connection();

    TolvaneLineEdit* login_field;
    QLabel* login_caption;
    TolvaneLineEdit* password_field;
    QLabel* password_caption;
    QLabel* url_caption;
    QLabel* status_label;
    wizardconfig& config;
    // Saved with the tasks when the wizard is finished.
    GuiConnection connection{true};
    PlaceHolderLineEdit* url_field;
};
