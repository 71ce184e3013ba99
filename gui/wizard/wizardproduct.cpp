/*
 * Opens one wizard window and passes its end on to one of two callbacks, either of which may be
 * empty: finished on success, quit otherwise.
 */
#include "gui/wizard/wizardproduct.h"

#include "gui/wizard/tolvanewizardwindow.h"

wizard_window_product::wizard_window_product(std::function<void()> quit) : quit_(std::move(quit)) {}

wizard_window_product::~wizard_window_product() = default;

void wizard_window_product::open(std::function<void()> finished)
{
    // While a window exists a further call does nothing, and its callback is dropped.
    if (window_)
        return;
    window_ = std::make_unique<TolvaneWizardWindow>(nullptr);
    QObject::connect(window_.get(), &TolvaneWizardWindow::finished, window_.get(),
                     [this, finished = std::move(finished)](bool success) {
                         if (success) {
                             if (finished)
                                 finished();
                         } else if (quit_) {
                             quit_();
                         }
                     });
    window_->show_wizard();
}
