#pragma once

#include "gui/legacysettings/guiconnection.h"
#include "storage/userconfig.h"

#include <QWidget>

class ConfigureProxyModal;
class PlaceHolderLineEdit;
class QLabel;
class QPushButton;
class TolvaneButton;
class TolvaneLineEdit;

// The sign-in form of the User page: address, login, password, status and
// the connect button; GuiConnection does the checking and the sign-in.
class ConnectionPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ConnectionPanel(QWidget* parent);
    GuiConnection& controller() { return connection; }
    // What the proxy dialog last accepted; the next attempt uses it.
    const userconfig::ProxyConfig& proxy_settings() const { return proxy_config; }

public slots:
    void connectButtonClicked();
    void connectionFinished(bool connected);
    void proxyButtonClicked();

private:
    void repolish(QWidget* widget);

    TolvaneButton* connect_button;
    GuiConnection connection{false};
    PlaceHolderLineEdit* url_field;
    QLabel* login_caption;
    TolvaneLineEdit* password_field;
    QLabel* password_caption;
    QLabel* url_caption;
    QPushButton* proxy_button;
    ConfigureProxyModal* open_proxy_dialog = nullptr;
    TolvaneLineEdit* login_field;
    QLabel* status_label;
    userconfig::ProxyConfig proxy_config;
};
