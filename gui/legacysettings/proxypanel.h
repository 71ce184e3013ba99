#pragma once

#include "storage/userconfig.h"

#include <QWidget>

class PlaceHolderLineEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The proxy form of the legacy windows: none, automatic or manual (type,
// server, optional credentials). Loaded from a proxy record and read back
// as a new one; it stores nothing itself.
class ProxyPanel : public QWidget
{
    Q_OBJECT
public:
    ProxyPanel(QWidget* parent, const userconfig::ProxyConfig& config);

    void init_settings(const userconfig::ProxyConfig& config);
    userconfig::ProxyConfig get_config() const;

    // The port assumed when the server text gives none.
    static constexpr unsigned int default_port = 1080;
    // The automatic-configuration script type of the newer settings dialog.
    static constexpr unsigned int pac_script = 6;

public slots:
    void refresh_controls();

private:
    void set_manual_controls(bool enabled);
    void set_credentials(bool enabled);
    QList<QWidget*> children_in_order() const;

    QLabel* proxy_caption;
    QRadioButton* none_button;
    QRadioButton* auto_button;
    QRadioButton* manual_button;
    QLabel* server_caption;
    PlaceHolderLineEdit* server_field;
    QLabel* type_caption;
    QComboBox* type_list;
    QCheckBox* authentication_box;
    QLabel* user_caption;
    QLineEdit* user_field;
    QLabel* password_caption;
    QLineEdit* password_field;
};
