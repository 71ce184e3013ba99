#pragma once

#include "gui/shell/setupwindow.h"

#include <memory>

class TolvaneWizardWindow;

// The first-generation wizard as the first-run window. The program keeps
// the newer setup; this one is installed in its place where wanted.
class wizard_window_product : public setupwindow
{
public:
    // `quit` runs when the user leaves the wizard without finishing it.
    explicit wizard_window_product(std::function<void()> quit);
    ~wizard_window_product() override;
    void open(std::function<void()> finished) override;
    TolvaneWizardWindow* window() const { return window_.get(); }

private:
    std::function<void()> quit_;
    std::unique_ptr<TolvaneWizardWindow> window_;
};
