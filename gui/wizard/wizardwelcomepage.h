/*
 * Declares the greeting page, which overrides only init() and inherits its other steps from the
 * base page.
 */
#pragma once

#include "gui/wizard/tolvanewizardpage.h"

class QLabel;

// The wizard's first step: a greeting.
class WizardWelcomePage : public TolvaneWizardPage
{
    Q_OBJECT
public:
    WizardWelcomePage(wizardconfig& config, QWidget* parent);
    void init() override;

private:
    QLabel* gears;
    QLabel* text_label;
    QLabel* title_label;
};
