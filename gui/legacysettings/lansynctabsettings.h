#pragma once

#include "gui/tolvanetabs.h"
#include "storage/userconfig.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TolvaneLineEdit;

// The LAN page: exchange of file blocks with other clients of the local
// network, on or off, found by broadcast or a multicast group, sending and
// receiving or receiving only. It edits a LAN record; saving applies it.
class LanSyncTabSettings : public TolvaneTabMenuContainer
{
    Q_OBJECT
public:
    explicit LanSyncTabSettings(QWidget* parent);

    void show_tab() override {}
    void init_content(const userconfig::LanConfig& config);
    userconfig::LanConfig get_settings() const;
    // False, with the address field marked, when multicast is chosen with an
    // address that is not an IPv4 multicast group.
    bool check_settings();

    // The port every client of the network uses unless the configuration
    // names another.
    static constexpr unsigned int exchange_port = 30001;

public slots:
    void refresh_controls();
    void optionsButtonClicked();

private:
    bool address_in_use() const;
    void mark_address(bool faulty);

    QCheckBox* activate_box;
    QGroupBox* type_group;
    QRadioButton* broadcast_button;
    QRadioButton* multicast_button;
    TolvaneLineEdit* address_field;
    QLabel* address_caption;
    QGroupBox* mode_group;
    QRadioButton* send_receive_button;
    QRadioButton* receive_button;
    QLabel* description_label;
    QLabel* exposure_label;
    QPushButton* options_button;
    // The page shows no port: a save keeps the stored one.
    unsigned int stored_port = exchange_port;
};
