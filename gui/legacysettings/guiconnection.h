#pragma once

#include "storage/userconfig.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QWidget;

// The controller behind the legacy sign-in forms: checks the address, login
// and password fields, then signs in off the GUI thread and stores the
// account. Its outcome always arrives through finished(bool).
class GuiConnection : public QObject
{
    Q_OBJECT
public:
    explicit GuiConnection(bool deferred_saving, QObject* parent = nullptr);
    ~GuiConnection() override;

    void set_fields(QWidget* window, QLineEdit* login, QLineEdit* password, QLineEdit* url, QLabel* status);
    void set_ProxyConfig(const userconfig::ProxyConfig& proxy) { proxy_config = proxy; }
    const userconfig::ProxyConfig& proxy_settings() const { return proxy_config; }
    void start_connection();
    bool check_fields() const;
    bool is_running() const { return watcher != nullptr; }

    // Only loopback platforms may be spoken to without TLS.
    static bool plain_http_allowed(const std::string& host);

signals:
    void finished(bool connected);

public slots:
    void hasFinished();

private:
    // What one attempt reads and writes; shared with its pool thread, so a
    // controller destroyed mid-attempt leaves the thread valid data.
    struct attempt
    {
        std::string login;
        std::string host;
        bool use_ssl = false;
        unsigned int port = 0;
        std::string api_path;
        bool scheme_added = false;
        userconfig::ProxyConfig proxy_config;
        bool deferred_saving = false;
        std::string login_password_error, redirection_error, connection_error, payment_error;
        std::string error_text;
        bool succeeded = false;
    };
    static void try_to_connect(attempt& state);
    void mark(QWidget* widget, const char* property, const char* value);
    void fail_now(const char* key, std::initializer_list<QLineEdit*> faulty);

    userconfig::ProxyConfig proxy_config;
    QFutureWatcher<void>* watcher = nullptr;
    std::shared_ptr<attempt> current;
    const bool deferred_saving;
    QWidget* window = nullptr;
    QLineEdit* login_field = nullptr;
    QLineEdit* password_field = nullptr;
    QLineEdit* url_field = nullptr;
    QLabel* status_label = nullptr;
};
