#pragma once

#include "api/oauth.h"
#include "gui/customwidget.h"
#include "gui/widgetcontroller.h"
#include "storage/userconfig.h"

#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

// Page 0 of the setup: the platform address and the sign-in button.
class PlatformWidget : public CustomWidget
{
    Q_OBJECT
public:
    explicit PlatformWidget(QWidget* parent);

    void setButtonText(const QString& text);
    void setButtonEnabled(bool enabled);
    void initText();

    QLineEdit* addressInput() const { return addrInput; }
    QPushButton* connectButton() const { return connectBtn; }
    QPushButton* proxyButton() const { return proxyBtn; }
    QLabel* errorLabel() const { return errorMsg; }

signals:
    void proxyButtonClicked();
    void connectionButtonClicked(const QString& address);

public slots:
    void setErrorMessage(const QString& message);
    void requestConnection();
    void onAddrInputChanged(const QString& text);

private:
    QLabel* title;
    QLabel* desc;
    QLabel* addrLbl;
    QLineEdit* addrInput;
    QLabel* errorMsg;
    QPushButton* proxyBtn;
    QPushButton* connectBtn;
};

// Signs the user in through the browser on a fresh configuration, reads
// the account and stores the configuration.
class PlatformController : public WidgetController
{
    Q_OBJECT
public:
    explicit PlatformController(QWidget* parent);
    explicit PlatformController(PlatformWidget* widget);

    const userconfig& configuration() const { return config; }
    // The address as it is stored: no blanks, no http(s) scheme, no
    // trailing slashes; a ":port" ending sets the port. `tls` is false only
    // for a typed "http://" to this machine: never plain HTTP elsewhere.
    static QString cleanAddress(const QString& address, int* port, bool* tls = nullptr);
    // The error line of a failed attempt, with what was asked and what answered.
    static QString errorWithAttempt(const QString& error, const serveranswer& answer);

signals:
    void connected();
    void errorRaised(const QString& message);

public slots:
    void onConnectionButtonClicked(const QString& address);
    void editProxy();
    void handleConnectionResult(OAuth::Result result);

private:
    void init();
    void getAccountInfo();

    userconfig config;
    QPointer<OAuth> oauth;
};
