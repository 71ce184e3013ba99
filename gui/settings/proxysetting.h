/*
 * Declares the proxy page and its controller, which exchange values by signals and slots once the
 * controller's constructor has set the page up. Similar names run in both directions: the page's
 * proxyDisabled calls the controller's disableProxy when the user chooses, while the controller's
 * proxyDisabled calls the page's disableProxy when the stored proxy is loaded.
 */
#pragma once

#include "gui/customwidget.h"
#include "gui/settings/proxyaddress.h"
#include "gui/widgetcontroller.h"
#include "storage/userconfig.h"

#include <QMap>

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The Proxy tab: no proxy, the system's settings, or a manual proxy.
class ProxySettingWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit ProxySettingWidget(QWidget* parent);
    // The configuration is locked: only Cancel stays usable.
    void setLocked(bool locked);

signals:
    // Replaces the base signal of the same name for this page.
    void displayed();
    void cancelButtonClicked();
    void validationButtonClicked();
    void proxyDisabled();
    void autoProxyEnabled();
    void manualProxyEnabled();
    void protocolChanged(int);
    void serverAddressChanged(QString);
    void authentificationEnabled(bool);
    void userChanged(QString);
    void passChanged(QString);

public slots:
    void addProtocol(int id, const QString& name);
    void enableValidation(bool enabled);
    void disableProxy();
    void enableAutoProxy();
    void enableManualProxy(int protocol, const QString& host, unsigned int port, const QString& user,
                           const QString& password);
    void onProxyTypeChanged();
    void sendProtocolId();
    void onAuthentificationChanged(int state);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Maps a protocol id to the name in the combo. Names must be distinct, because sendProtocolId
    // searches by name.
    QMap<int, QString> protocols;
    // Read whenever the mode or the Save state changes, so later input cannot enable the controls
    // of a locked page.
    bool locked = false;
    QFrame* frame;
    QRadioButton* noProxyRadio;
    QRadioButton* autoRadio;
    QRadioButton* manualRadio;
    QFrame* protocolFrame;
    QComboBox* protocolCombo;
    QFrame* manualFrame;
    QLineEdit* serverInput;
    QCheckBox* authCheck;
    QFrame* authFrame;
    QLineEdit* userInput;
    QLineEdit* passInput;
    QPushButton* cancelBtn;
    QPushButton* validateBtn;
};

class ProxySettingController : public WidgetController
{
    Q_OBJECT
public:
    ProxySettingController(userconfig& record, QWidget* parent);
    ProxySettingController(userconfig& record, ProxySettingWidget* widget);

signals:
    void closed();
    void validationEnabled(bool);
    void proxyDisabled();
    void autoProxyEnabled();
    void manualProxyEnabled(int protocol, const QString& host, unsigned int port, const QString& user,
                            const QString& password);

public slots:
    void disableProxy();
    void enableAutoProxy();
    void enableManualProxy();
    void setProtocol(int protocol);
    void setServerAddress(const QString& text);
    void enableAuthentification(bool enabled);
    void setUsername(const QString& user);
    void setPassword(const QString& password);
    void initConfig();
    void saveChanges();

private:
    void checkValidation();

    // A reference, not a copy: the record must outlive the controller, and saveChanges writes
    // straight into it.
    userconfig& record;
    // 0 is no proxy, 1 automatic, 2 manual; save_allowed and saveChanges test for the same
    // numbers.
    int mode = 0;
    int protocol = userconfig::ProxyConfig::Http;
    // The parsed server text; port 0 means that no usable port was typed.
    proxyaddress::address address;
    bool authentication = false;
    QString user;
    QString password;
};
