/*
 * Runs the sign-in step of the setup: a page takes the platform's address and a controller turns
 * it into a stored configuration. The connect button leads to onConnectionButtonClicked, which
 * cleans the address and starts an OAuth attempt; its finished signal leads to
 * handleConnectionResult and, on success, to getAccountInfo, which emits connected once the
 * configuration is stored. Failures return to the page through errorRaised. One config object
 * serves the proxy settings, the attempt and the final store, and oauth holds at most one attempt
 * at a time.
 */
#include "gui/setup/platformstep.h"

#include "MiscClasses/logger.h"
#include "api/apimanager.h"
#include "gui/settings/pageform.h"
#include "gui/settings/settingcontroller.h"
#include "gui/setup/setuppage.h"
#include "gui/setup/setuptext.h"
#include "ipc/externalconfig.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QFrame>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <memory>

using namespace pageform;

PlatformWidget::PlatformWidget(QWidget* parent) : CustomWidget(parent)
{
    const setuppage built = build_setup_page(
        this, QStringLiteral("PlatformWidget"), QStringLiteral(":/icons/configuration_illustration"),
        QMargins(0, 0, 10, 0), QStringLiteral("verticalLayout_3"), QSize(302, 382));
    QFrame* frame = built.frame;
    QVBoxLayout* content = built.content;
    title = built.title;
    content->addSpacing(10);
    desc = label(frame, QStringLiteral("desc"), QString(), "Body");
    desc->setWordWrap(true);
    content->addWidget(desc, 1);
    content->addSpacing(10);
    proxyBtn =
        button(frame, QStringLiteral("proxyBtn"), "WIZZARD_PLATFORM_PROXY_BTN", "Button secondary small");
    proxyBtn->setMaximumHeight(28);
    proxyBtn->setFlat(true);
    proxyBtn->setStyleSheet(QStringLiteral("font-size: 14px;"));
    content->addWidget(proxyBtn, 0, Qt::AlignRight);
    content->addSpacing(20);
    addrLbl = label(frame, QStringLiteral("addrLbl"), QString(), "Body2_sb");
    addrLbl->setMaximumHeight(32);
    content->addWidget(addrLbl);
    addrInput = line_input(frame, QStringLiteral("addrInput"));
    addrInput->setFixedHeight(32);
    addrInput->setStyleSheet(QStringLiteral("border: 1px solid #000000; border-radius: 4px;"));
    content->addWidget(addrInput);
    errorMsg = label(frame, QStringLiteral("errorMsg"), QString(), "ErrorMessage");
    errorMsg->setWordWrap(true);
    content->addWidget(errorMsg);
    content->addSpacing(10);
    connectBtn = button(frame, QStringLiteral("connectBtn"), "WIZZARD_PLATFORM_CONNECT", "Button primary");
    connectBtn->setMaximumHeight(30);
    connectBtn->setFlat(true);
    content->addWidget(connectBtn, 0, Qt::AlignRight);
    content->addStretch(1);

    initText();
    connect(proxyBtn, &QPushButton::clicked, this, &PlatformWidget::proxyButtonClicked);
    connect(connectBtn, &QPushButton::clicked, this, &PlatformWidget::requestConnection);
    connect(addrInput, &QLineEdit::textChanged, this, &PlatformWidget::onAddrInputChanged);
    // Return in the address field presses connect.
    connect(addrInput, &QLineEdit::returnPressed, connectBtn, &QPushButton::click);
    proxyBtn->setDefault(false);
    proxyBtn->setAutoDefault(false);
    connectBtn->setDefault(true);
    connectBtn->setAutoDefault(true);
}

void PlatformWidget::initText()
{
    title->setText(setup_text("WIZZARD_PLATFORM_CONFIGURE"));
    desc->setText(setup_text("WIZZARD_PLATFORM_DESC"));
    proxyBtn->setText(setup_text("WIZZARD_PLATFORM_PROXY_BTN"));
    addrLbl->setText(setup_text("WIZZARD_PLATFORM_ADDR"));
    addrInput->setPlaceholderText(setup_text("WIZZARD_PLATFORM_PLACE_HOLDER"));
    connectBtn->setText(setup_text("WIZZARD_PLATFORM_CONNECT"));
}

void PlatformWidget::requestConnection()
{
    emit connectionButtonClicked(addrInput->text());
}

void PlatformWidget::onAddrInputChanged(const QString&)
{
    if (!errorMsg->text().isEmpty())
        setErrorMessage(QString());
}

// An empty message hides the label, so raising an empty error is the way to clear the line.
void PlatformWidget::setErrorMessage(const QString& message)
{
    errorMsg->setText(message);
    errorMsg->setVisible(!message.isEmpty());
}

void PlatformWidget::setButtonText(const QString& text)
{
    connectBtn->setText(text);
}

void PlatformWidget::setButtonEnabled(bool enabled)
{
    connectBtn->setEnabled(enabled);
}

PlatformController::PlatformController(QWidget* parent) : PlatformController(new PlatformWidget(parent)) {}

PlatformController::PlatformController(PlatformWidget* widget) : WidgetController(widget, nullptr)
{
    init();
}

void PlatformController::init()
{
    auto* page = qobject_cast<PlatformWidget*>(widget());
    connect(page, &PlatformWidget::proxyButtonClicked, this, &PlatformController::editProxy);
    connect(page, &PlatformWidget::connectionButtonClicked, this,
            &PlatformController::onConnectionButtonClicked);
    connect(this, &PlatformController::errorRaised, page, &PlatformWidget::setErrorMessage);
    page->setButtonText(setup_text("WIZZARD_PLATFORM_CONNECT"));
}

// Splits what the user typed into a host, a port and a TLS choice. Typed with http, localhost:8080
// and a trailing slash give the host localhost, port 8080 and tls false. Either pointer may be
// null. The port is written only when a valid one was typed, so the caller's value acts as the
// default.
QString PlatformController::cleanAddress(const QString& address, int* port, bool* tls)
{
    QString host = address.trimmed();
    // Has to be read before the scheme is cut off below, which removes the only trace of a typed
    // http.
    const bool plain = host.startsWith(QLatin1String("http://"));
    host.remove(QRegularExpression(QStringLiteral("^https?://")));
    host.remove(QRegularExpression(QStringLiteral("/+$")));
    // A platform on another port than 443 (a local platform) is typed with it.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^([^/:]+):([0-9]{1,5})$")).match(host);
    // The host part of the pattern admits no colon, so a bare IPv6 address such as ::1 is not cut
    // at its last one.
    if (match.hasMatch()) {
        bool ok = false;
        const int value = match.captured(2).toInt(&ok);
        // Five digits can still be too large: with 70000 the port keeps its value and the host
        // keeps its ending.
        if (ok && value > 0 && value < 65536) {
            if (port != nullptr)
                *port = value;
            host = match.captured(1);
        }
    }
    if (tls != nullptr) {
        // Only a numeric address can be recognised as loopback, so localhost is mapped to one by
        // hand. Another name gives a null address, which is not loopback, and so keeps TLS on even
        // when typed with http.
        const QHostAddress numeric(host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host);
        *tls = !(plain && numeric.isLoopback());
    }
    return host;
}

// Without an address in the answer there is no attempt to describe and the error stands alone.
// Otherwise the status picks the second line: 0 gives the reason of the failure, 200 says that
// what answered is not a platform, and another status, such as 404, is quoted.
QString PlatformController::errorWithAttempt(const QString& error, const serveranswer& answer)
{
    if (answer.address.empty())
        return error;
    const QString address = QString::fromStdString(answer.address);
    QString tried;
    if (answer.status == 0)
        tried = setup_text("WIZZARD_PLATFORM_TRIED_NO_ANSWER")
                    .arg(address, answer.failure.empty() ? setup_text("WIZZARD_PLATFORM_NO_REASON")
                                                         : QString::fromStdString(answer.failure));
    else if (answer.status == 200)
        tried = setup_text("WIZZARD_PLATFORM_TRIED_NOT_A_PLATFORM").arg(address);
    else
        tried = setup_text("WIZZARD_PLATFORM_TRIED_STATUS").arg(address).arg(answer.status);
    return error + QLatin1Char('\n') + tried;
}

// The same button starts and cancels. A click while oauth is set drops that attempt and stops
// there; otherwise a new attempt starts and the button turns into the cancel button.
void PlatformController::onConnectionButtonClicked(const QString& address)
{
    auto* page = qobject_cast<PlatformWidget*>(widget());
    emit errorRaised(QString());
    if (oauth) {
        if (page)
            page->setButtonText(setup_text("WIZZARD_PLATFORM_CONNECT"));
        // The member is cleared before the deferred deletion, so a result still sent by this
        // object no longer matches oauth and is ignored.
        OAuth* running = oauth;
        oauth = nullptr;
        running->deleteLater();
        return;
    }
    if (page)
        page->setButtonText(setup_text("WIZZARD_PLATFORM_CANCEL"));
    // Taken from a fresh userconfig and not from config, so that a port typed for an earlier
    // attempt does not carry over to an address without one.
    int port = static_cast<int>(userconfig().port);
    bool tls = true;
    config.apiHost = cleanAddress(address, &port, &tls).toStdString();
    config.port = static_cast<unsigned int>(port);
    config.useSsl = tls;
    oauth = apimanager::get_instance()->ouathConnect(config);
    oauth->disabledUI();
    // Connected before authenticate, or a result sent during that call would be lost.
    connect(oauth.data(), &OAuth::finished, this, &PlatformController::handleConnectionResult);
    oauth->authenticate();
}

// Ends the attempt: resets the button, releases oauth and maps the result to a message or to the
// next step. A direct call has no sender and is let through.
void PlatformController::handleConnectionResult(OAuth::Result result)
{
    // Only the attempt under way answers: a cancelled one is already gone.
    if (sender() != nullptr && sender() != oauth.data())
        return;
    if (auto* page = qobject_cast<PlatformWidget*>(widget())) {
        page->setButtonEnabled(true);
        page->setButtonText(setup_text("WIZZARD_PLATFORM_CONNECT"));
    }
    serveranswer answer;
    if (oauth) {
        // Copied before the attempt is released, as the error text below still needs it.
        answer = oauth->platform_answer();
        oauth->deleteLater();
        oauth = nullptr;
    }
    // Before the sign-in page: the platform's configuration could not be read.
    const auto failed = [this, &answer](const char* key) {
        emit errorRaised(errorWithAttempt(setup_text(key), answer));
    };
    switch (result) {
    case OAuth::Connected:
        getAccountInfo();
        break;
    case OAuth::AddressNotFound:
        failed("TV_ERROR_HOST_NOT_FOUND");
        break;
    case OAuth::NotAPlatform:
        failed("TV_ERROR_INVALID_HOST");
        break;
    case OAuth::IncompatibleServer:
        emit errorRaised(setup_text("TV_ERROR_OUTDATED_HOST_7_1"));
        break;
    case OAuth::InvalidToken:
    case OAuth::OtherError:
        emit errorRaised(setup_text("TV_ERROR_UNKWON"));
        break;
    case OAuth::TimeOut:
        emit errorRaised(setup_text("TV_ERROR_TIME_OUT"));
        break;
    case OAuth::PaymentRequired:
        emit errorRaised(setup_text("TV_GUI_CONNECTION_ERROR_PAYMENT_REQUIRED"));
        break;
    case OAuth::WatermarkEnabled:
        emit errorRaised(setup_text("TV_ERROR_WATERMARK_ENABLED"));
        break;
    case OAuth::Interrupted:
        emit errorRaised(QString());
        break;
    default:
        break;
    }
}

// The settings get a pointer to this controller's own config, the one that the next attempt uses
// and getAccountInfo stores.
void PlatformController::editProxy()
{
    if (SettingController* settings = SettingController::create(nullptr, SettingController::Proxy, &config))
        settings->openInDialog();
}

// Last step after a successful sign-in. connected is emitted only when the account was read and
// the configuration stored; the other paths end in an error message.
void PlatformController::getAccountInfo()
{
    const apifunctions api = apimanager::get_instance()->get_api();
    const std::pair<accountinfos*, accountreturntype::accountreturntype> read = api.get_account_infos();
    // Takes over the raw pointer at once, so that the account is freed on every return below, also
    // when the status is not Ok.
    const std::unique_ptr<accountinfos> account(read.first);
    if (read.second == accountreturntype::Ok && account) {
        config.username = account->login;
        config.accountid = account->id;
        config.firstname = account->firstname;
        config.lastname = account->lastname;
        config.email = QString::fromStdString(account->email);
        configurationmanager* configuration = configurationmanager::get_instance();
        configuration->setUsername(config.username);
        configuration->set_accountId(config.accountid);
        // A configuration that cannot be stored would be lost at the next start.
        if (!databasesynchronisation::get_instance()->set_config(&config)) {
            logger::get_instance()->log(internationalizationmanager::get_instance()->get_translation_for(
                                            "TV_GUI_CONFLOCK_ACCOUNT_ERROR"),
                                        LoggingLevel::ERROR, guilogging::ERROR);
            emit errorRaised(setup_text("TV_ERROR_UNKWON"));
            return;
        }
        externalconfig::set_launch_at_startup(true);
        emit connected();
        return;
    }
    // A refused client gets its own message and no log entry; the failures that remain are logged
    // and shown as an unknown error.
    if (read.second == accountreturntype::ClientForbidden) {
        emit errorRaised(setup_text("TV_ERROR_TOLVANE_DISABLED"));
        return;
    }
    logger::get_instance()->log(
        internationalizationmanager::get_instance()->get_translation_for("TV_GUI_CONFLOCK_ACCOUNT_ERROR"),
        LoggingLevel::ERROR, guilogging::ERROR);
    emit errorRaised(setup_text("TV_ERROR_UNKWON"));
}
