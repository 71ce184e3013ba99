/*
 * Runs one sign-in attempt at a time. start_connection checks the form on the GUI thread, copies
 * what is needed into a shared attempt and hands it to a pool thread, where try_to_connect settles
 * scheme and port, authenticates and stores the account. hasFinished then shows any error on the
 * GUI thread, unlocks the fields and emits finished. set_fields has to come first, and the watcher
 * doubles as the running flag.
 */
#include "gui/legacysettings/guiconnection.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/tolvaneconstants.h"
#include "api/apimanager.h"
#include "api/oauth.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/pathconstruct.h"
#include "http/http_client.h"
#include "http/httpmethods.h"
#include "http/proxy.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QStyle>
#include <QtConcurrent>

using legacytext::text;

namespace {

std::string translated(const char* key)
{
    return text(key).toStdString();
}

bool starts_with(const std::string& text, const char* start)
{
    // Searching backwards from position 0 can only match at the very start, so the rest of the
    // text is not scanned.
    return text.rfind(start, 0) == 0;
}

} // namespace

GuiConnection::GuiConnection(bool deferred_saving, QObject* parent)
    : QObject(parent), deferred_saving(deferred_saving)
{
}

// Deleting the watcher neither cancels the work nor waits for it; it only drops the notification,
// so hasFinished is not called for that attempt.
GuiConnection::~GuiConnection()
{
    // A running attempt keeps its own state and ends on its own.
    delete watcher;
}

void GuiConnection::set_fields(QWidget* form, QLineEdit* login_edit, QLineEdit* password_edit,
                               QLineEdit* url_edit, QLabel* status)
{
    window = form;
    login_field = login_edit;
    password_field = password_edit;
    url_field = url_edit;
    status_label = status;
}

// Login and password fields are not required: the code that uses them copes with null.
bool GuiConnection::check_fields() const
{
    return window != nullptr && url_field != nullptr && status_label != nullptr;
}

bool GuiConnection::plain_http_allowed(const std::string& host)
{
    if (host == "localhost")
        return true;
    // An IPv6 host arrives in brackets, which QHostAddress does not parse, so [::1] is tested as
    // ::1. A host name other than localhost gives a null address and is refused, since no name
    // lookup is made.
    QString bare = QString::fromStdString(host);
    if (bare.startsWith('[') && bare.endsWith(']'))
        bare = bare.mid(1, bare.size() - 2);
    const QHostAddress address(bare);
    return !address.isNull() && address.isLoopback();
}

void GuiConnection::mark(QWidget* widget, const char* property, const char* value)
{
    if (widget == nullptr)
        return;
    // An invalid QVariant removes the dynamic property, which hasFinished later detects with
    // isValid. Style sheet rules on a property are not evaluated again by themselves, so the
    // widget is unpolished and polished after the change.
    widget->setProperty(property, value ? QVariant(QString::fromLatin1(value)) : QVariant());
    window->style()->unpolish(widget);
    window->style()->polish(widget);
}

// Ends an attempt before any thread is started: the watcher is still null, so the user can try
// again at once. finished is emitted from within start_connection here.
void GuiConnection::fail_now(const char* key, std::initializer_list<QLineEdit*> faulty)
{
    for (QLineEdit* field : faulty)
        mark(field, "InputError", "true");
    status_label->setText(text(key));
    mark(status_label, "TextColor", "red");
    emit finished(false);
}

void GuiConnection::start_connection()
{
    // A call during a running attempt is answered with false at once; that attempt goes on and
    // emits its own result later.
    if (!check_fields() || watcher != nullptr) {
        emit finished(false);
        return;
    }
    auto state = std::make_shared<attempt>();
    state->proxy_config = proxy_config;
    state->deferred_saving = deferred_saving;
    // Translated up front on the GUI thread, so the pool thread only copies ready texts.
    // hasFinished compares against these same strings to tell which fields to mark.
    state->login_password_error = translated("TV_GUI_CONNECTING_LOGINPASSWORD_ERROR2");
    state->redirection_error = translated("TV_GUI_REDIRECTION_ERROR");
    state->connection_error = translated("TV_GUI_CONNECTION_ERROR");
    state->payment_error = translated("TV_GUI_CONNECTION_ERROR_PAYMENT_REQUIRED");
    mark(status_label, "TextColor", nullptr);
    for (QLineEdit* field : {login_field, password_field, url_field})
        mark(field, "InputError", nullptr);

    const QString url_text = url_field->text();
    // A scheme with nothing after it counts as an empty address. Empty login and password fields
    // are marked only along with a missing address; they do not stop an attempt that has one.
    if (url_text.isEmpty() || url_text == QLatin1String("http://") || url_text == QLatin1String("https://")) {
        if (login_field != nullptr && login_field->text().isEmpty())
            mark(login_field, "InputError", "true");
        if (password_field != nullptr && password_field->text().isEmpty())
            mark(password_field, "InputError", "true");
        fail_now("TV_GUI_MISSINGFIELD_IN_CONNECTION_FORM", {url_field});
        return;
    }
    state->login = conversions::to_lower(login_field ? login_field->text().toStdString() : std::string());
    std::string address = url_text.toStdString();
    if (!starts_with(address, "http://") && !starts_with(address, "https://")) {
        address = "https://" + address;
        state->scheme_added = true;
    }
    std::string scheme, path;
    int parsed_port = 0;
    const bool split = httpmethods::parse_url(address, scheme, state->host, parsed_port, path);
    // Credentials never travel in clear to a remote platform.
    if (!split || parsed_port <= 0 || (scheme != "http" && scheme != "https") ||
        (scheme == "http" && !plain_http_allowed(state->host))) {
        fail_now("TV_GUI_INVALID_URL", {url_field});
        return;
    }
    state->use_ssl = scheme != "http";
    state->port = static_cast<unsigned int>(parsed_port);
    state->api_path = path_construct("/").append(path).append(tolvaneconstants::PLATFORM_API_PATH).str();
    status_label->setText(text("TV_GUI_CONNECTION_IN_PROGRESS"));
    for (QLineEdit* field : {login_field, password_field, url_field}) {
        if (field == nullptr)
            continue;
        // The fields stay locked until hasFinished, so the form keeps showing the values the
        // attempt was started with.
        field->setEnabled(false);
        mark(field, "InputError", nullptr);
    }
    watcher = new QFutureWatcher<void>();
    connect(watcher, &QFutureWatcher<void>::finished, this, &GuiConnection::hasFinished);
    current = state;
    watcher->setFuture(QtConcurrent::run([state] { try_to_connect(*state); }));
}

void GuiConnection::try_to_connect(attempt& a)
{
    // A typed scheme is taken at its word, along with the parsed port; only a completed address is
    // probed.
    if (a.scheme_added) {
        http_client client;
        Proxy::applyConfig(a.proxy_config, client,
                           path_construct("/")
                               .append("http://")
                               .append(a.host)
                               .append(a.api_path)
                               .append("proxy_detect")
                               .str(),
                           "X-Brindlecove-Version");
        // With a proxy in use no redirect is looked for: TLS on port 443 is assumed, whatever port
        // was parsed from the address.
        if (a.proxy_config.useproxy) {
            a.use_ssl = true;
            a.port = 443;
        } else {
            bool redirects = false;
            const std::string probe =
                path_construct("/").append("http://").append(a.host).append(a.api_path).str();
            // A false return ends the attempt with the redirection error. If the probe works but
            // shows no redirect, the attempt keeps https and the parsed port, so it never falls
            // back to plain http.
            if (!httpmethods::redirection_to_https_exists(client, probe, redirects)) {
                a.error_text = a.redirection_error;
                return;
            }
            if (redirects) {
                a.use_ssl = true;
                a.port = 443;
            }
        }
    }

    userconfig signin;
    signin.apiHost = a.host;
    signin.useSsl = a.use_ssl;
    signin.port = a.port;
    signin.username = a.login;
    signin.proxy = a.proxy_config;
    // The sign-in's dialogs and listener live on the GUI thread; this thread
    // waits. The shared client takes the session only once the account is
    // read: a failed attempt leaves the running client's session alone.
    OAuth* oauth = nullptr;
    // A blocking queued call deadlocks when made from the receiver's own thread, so this function
    // must stay off the GUI thread. The wait also keeps the captured references valid while the
    // lambda runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&oauth, &signin] { oauth = new OAuth(signin); },
        Qt::BlockingQueuedConnection);
    // Blocking: the flow holds its result until it ends, so the wait below
    // never reads the result of a flow not yet begun.
    QMetaObject::invokeMethod(
        oauth, [oauth] { oauth->authenticate(); }, Qt::BlockingQueuedConnection);
    const OAuth::Result result = oauth->waitForResult(-1);
    // Held as a value of its own because the account is read after oauth has been deleted.
    const apifunctions signed_in = oauth->getApi();
    QMetaObject::invokeMethod(
        oauth, [oauth] { delete oauth; }, Qt::BlockingQueuedConnection);

    switch (result) {
    case OAuth::Connected: {
        const std::pair<accountinfos*, accountreturntype::accountreturntype> read =
            signed_in.get_account_infos();
        // Takes ownership at once, so the account is freed on the early return as well.
        const std::unique_ptr<accountinfos> account(read.first);
        if (read.second != accountreturntype::Ok || account == nullptr) {
            a.error_text = a.connection_error;
            return;
        }
        apimanager::get_instance()->use_session(signed_in);
        auto* manager = configurationmanager::get_instance();
        const userconfig current = manager->get_config();
        // The account's own login: the browser sign-in's form may hold none.
        const std::string login = account->login.empty() ? a.login : account->login;
        // The administrator's lock outlives a new sign-in.
        manager->set_main_settings(a.host, a.port, a.use_ssl, account->id, login, signin.access_token,
                                   signin.refresh_token, false, filesystem::get_default_log_file_location(),
                                   a.api_path, a.proxy_config, current.isConfigLocked, current.rightsenabled);
        // With deferred saving, neither the file is written nor the property deleted here; the
        // settings have been handed to the manager in both cases.
        if (!a.deferred_saving) {
            manager->save_config_file();
            databasesynchronisation::get_instance()->delete_property("disconnectmode");
        }
        a.succeeded = true;
        return;
    }
    case OAuth::AddressNotFound:
        a.error_text = "host not found";
        return;
    case OAuth::NotAPlatform:
        a.error_text = "host not BC";
        return;
    case OAuth::IncompatibleServer:
        a.error_text = "version < 7.1";
        return;
    case OAuth::InvalidToken:
        a.error_text = a.login_password_error;
        return;
    case OAuth::TimeOut:
        a.error_text = "time out";
        return;
    case OAuth::PaymentRequired:
        a.error_text = a.payment_error;
        return;
    case OAuth::OtherError:
        a.error_text = a.connection_error;
        return;
    // Any other result leaves error_text empty and succeeded false, so the form reports failure
    // without showing a message.
    default:
        return;
    }
}

void GuiConnection::hasFinished()
{
    // This slot runs inside the watcher's own signal, hence deleteLater. Clearing the pointer and
    // moving the attempt into a local lets a listener of finished start a new attempt straight
    // away.
    watcher->deleteLater();
    watcher = nullptr;
    const std::shared_ptr<attempt> done = std::move(current);
    const std::string& error_text = done->error_text;
    if (!error_text.empty()) {
        // Plain text: the short words and translations are not markup.
        status_label->setTextFormat(Qt::PlainText);
        status_label->setText(QString::fromStdString(error_text));
        mark(status_label, "TextColor", "red");
        if (error_text == done->login_password_error) {
            mark(login_field, "InputError", "true");
            mark(password_field, "InputError", "true");
        } else if (error_text == done->redirection_error || error_text == done->connection_error) {
            mark(url_field, "InputError", "true");
        }
    }
    for (QLineEdit* field : {login_field, password_field, url_field}) {
        if (field == nullptr)
            continue;
        field->setEnabled(true);
        // Writes back the state the field already has; the point is the restyling after the field
        // is enabled again.
        mark(field, "InputError", field->property("InputError").isValid() ? "true" : nullptr);
    }
    if (error_text.empty())
        status_label->clear();
    emit finished(done->succeeded);
}
