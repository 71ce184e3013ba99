#pragma once

#include "gui/wizard/tolvanewizardpage.h"

#include <memory>

class FakeStyle;
class QCheckBox;
class QLabel;

// The wizard's last step: a closing text, the choice to open the sync
// folder, and the reason when the configuration could not be written.
class WizardGoodbyePage : public TolvaneWizardPage
{
    Q_OBJECT
public:
    WizardGoodbyePage(wizardconfig& config, QWidget* parent);
    ~WizardGoodbyePage() override;
    bool next_step_clicked() override;
    void init() override;
    // Shows why the configuration was not applied (plain text).
    void show_failure(const QString& text);

private:
    QLabel* goodbye_text;
    QCheckBox* launch_sync_dir;
    QLabel* failure_text;
    std::unique_ptr<FakeStyle> check_style;
    wizardconfig& config;
};
