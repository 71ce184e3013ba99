#pragma once

#include <QWidget>

class wizardconfig;

// One step of the first-run wizard. The window calls the three operations;
// the page drives the window's buttons and steps through its signals.
class TolvaneWizardPage : public QWidget
{
    Q_OBJECT
public:
    TolvaneWizardPage(wizardconfig& config, QWidget* parent);

    // Each time the page becomes the current step.
    virtual void init() {}
    // False keeps the page current; a page that works in the background
    // emits goToNextStep() once done.
    virtual bool next_step_clicked() { return true; }
    virtual bool previous_step_clicked() { return true; }

signals:
    void setPrevStepState(bool enabled, bool visible);
    void setNextStepState(bool enabled, bool visible);
    void setQuitState(bool enabled, bool visible);
    void goToNextStep();
};
