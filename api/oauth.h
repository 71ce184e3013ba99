#pragma once

#include "api/apifunctions.h"
#include "storage/userconfig.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QUrl>
#include <memory>

class oauthcodelistener;
class oauthdialogs;

// One browser sign-in (authorisation code with PKCE) or one token renewal of
// a configuration, ending with one result.
class OAuth : public QObject
{
    Q_OBJECT
public:
    enum Result
    {
        Undefined = 0,
        Connected = 1,
        AddressNotFound = 2,
        NotAPlatform = 3,
        IncompatibleServer = 4,
        InvalidToken = 5,
        TimeOut = 6,
        PaymentRequired = 7,
        WatermarkEnabled = 8,
        OtherError = 9,
        Interrupted = 10
    };
    Q_ENUM(Result)

    // `config` must outlive the object.
    OAuth(userconfig& config, QObject* parent = nullptr);
    ~OAuth() override;

    void authenticate();
    void refresh();
    // Blocks until the attempt ends or the time passes (0 or less: no limit,
    // except on the main thread, which never waits longer than main_wait_limit_ms).
    Result waitForResult(int milliseconds);
    void disabledUI();
    apifunctions getApi() const;
    static unsigned short getPort();

    // The authorisation page of this attempt (empty before it is opened).
    QUrl page() const;
    // The longest wait on the main thread, whatever the caller asks.
    int main_wait_limit_ms = 120000;
    static QString result_line(int result);
    // The platform signed in another account than the configured one.
    bool account_refused() const { return account_refused_; }
    // What was asked of the platform and what answered, at the last check of its configuration.
    serveranswer platform_answer() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void finished(OAuth::Result result);
    void codeReceived(const QString& code);
    void authentificationStarted();
    void connected();

public slots:
    void requestAccessToken(const QString& code);
    void tryToConnect();
    void tryToConnectWithUI(int answer);
    void cancel(int answer);
    void checkAccount();

private:
    Result checkPublicConfig();
    void launchServer();
    void openOAuthPage();
    void handleOpenUrl(const QUrl& url);
    void finish(Result result);
    QUrl page_address() const;

    apifunctions api_;
    userconfig& config_;
    QByteArray verifier_;
    QString state_;
    std::unique_ptr<oauthcodelistener> listener_;
    mutable QMutex result_mutex_;
    Result result_ = Undefined;
    QSemaphore semaphore_{1};
    QString access_token_;
    QString refresh_token_;
    bool ui_ = true;
    bool account_refused_ = false;
    serveranswer platform_answer_; // under result_mutex_
    std::shared_ptr<oauthdialogs> dialogs_;
    QUrl page_;
    // Tokens of the configuration manager before the exchange, put back when
    // the account is refused.
    std::string previous_access_;
    std::string previous_refresh_;
};
