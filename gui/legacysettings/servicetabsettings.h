#pragma once

#include "gui/tolvanetabs.h"

#include <string>

class QLabel;
class TolvaneButton;

// The service-mode page: a description and the switch that turns the
// service mode off through the installer next to the executable.
class ServiceTabSettings : public TolvaneTabMenuContainer
{
    Q_OBJECT
public:
    explicit ServiceTabSettings(QWidget* parent);

    void show_tab() override {}
    void init_content();
    const std::string& installer() const { return installer_path; }

public slots:
    void install_button_clicked() {}
    // True when the installer was started.
    bool uninstall_button_clicked();

private:
    QLabel* service_text_label;
    TolvaneButton* install_button;
    TolvaneButton* uninstall_button;
    std::string installer_path;
};
