/*
 * Lets the user choose between no proxy, automatic and manual settings, and writes the choice into
 * the shared configuration record. The page holds the widgets and reports each change by signal;
 * the controller keeps a draft of the values, works out whether Save is allowed and sends the
 * answer back. When shown, the page first reports what its widgets hold and then emits displayed;
 * the controller answers with the stored proxy, which the page fills in and reports again. The
 * stored proxy changes only in saveChanges, so Cancel leaves it alone.
 */
#include "gui/settings/proxysetting.h"

#include "gui/settings/pageform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace pageform;

namespace {

QRadioButton* radio(QWidget* parent, const QString& name, const char* key)
{
    auto* button = new QRadioButton(text(key), parent);
    button->setObjectName(name);
    set_class(button, "Body");
    button->setMaximumHeight(18);
    button->setIconSize(QSize(18, 18));
    return button;
}

QLabel* form_label(QWidget* parent, const QString& name, const char* key)
{
    QLabel* caption = label(parent, name, text(key), "Body");
    caption->setFixedSize(100, 24);
    return caption;
}

QLineEdit* form_input(QWidget* parent, const QString& name, const char* placeholderKey)
{
    QLineEdit* input = line_input(parent, name);
    input->setMinimumWidth(200);
    input->setPlaceholderText(text(placeholderKey));
    return input;
}

} // namespace

ProxySettingWidget::ProxySettingWidget(QWidget* parent) : CustomWidget(parent)
{
    setObjectName(QStringLiteral("ProxySettingWidget"));
    resize(400, 354);
    auto* root = new QVBoxLayout(this);
    margins(root, 0, 0, 0, 0, 0);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    root->addWidget(frame);
    auto* body = new QVBoxLayout(frame);
    margins(body, 0, 0, 0, 0, 0);
    auto* options = new QVBoxLayout();
    margins(options, 32, 10, 32, 5, 16);
    body->addLayout(options, 1);

    QFrame* modes = borderless_frame(frame, QStringLiteral("horizontalFrame"));
    auto* modesRow = new QHBoxLayout(modes);
    modesRow->setContentsMargins(0, 0, 0, 0);
    QFrame* radios = borderless_frame(modes, QStringLiteral("verticalFrame"));
    auto* radiosColumn = new QVBoxLayout(radios);
    radiosColumn->setContentsMargins(0, 0, 0, 0);
    noProxyRadio = radio(radios, QStringLiteral("noProxyRadio"), "PROXY_NONE");
    autoRadio = radio(radios, QStringLiteral("autoRadio"), "PROXY_AUTO");
    manualRadio = radio(radios, QStringLiteral("manualRadio"), "PROXY_MANUAL");
    // Agrees with the controller's initial mode of 0, so both sides match before the first signal.
    noProxyRadio->setChecked(true);
    radiosColumn->addWidget(noProxyRadio);
    radiosColumn->addWidget(autoRadio);
    radiosColumn->addWidget(manualRadio);
    modesRow->addWidget(radios);
    // This frame sits beside the radio buttons and outside manualFrame, which is why
    // onProxyTypeChanged has to switch two frames.
    protocolFrame = new QFrame(modes);
    protocolFrame->setObjectName(QStringLiteral("protocolFrame"));
    auto* protocolRow = new QHBoxLayout(protocolFrame);
    protocolRow->setContentsMargins(0, 0, 0, 0);
    protocolRow->addWidget(label(protocolFrame, QStringLiteral("protocolLbl"), text("PROXY_TYPE"), "Body"));
    protocolCombo = new QComboBox(protocolFrame);
    protocolCombo->setObjectName(QStringLiteral("protocolCombo"));
    set_class(protocolCombo, "Body");
    protocolCombo->setMinimumWidth(25);
    protocolRow->addWidget(protocolCombo);
    // Bottom alignment puts the protocol next to the manual choice, the last button of the column.
    modesRow->addWidget(protocolFrame, 0, Qt::AlignBottom);
    options->addWidget(modes);

    manualFrame = borderless_frame(frame, QStringLiteral("manualFrame"));
    manualFrame->setMinimumSize(20, 112);
    auto* manualColumn = new QVBoxLayout(manualFrame);
    manualColumn->setContentsMargins(0, 0, 0, 0);
    manualColumn->setSpacing(10);
    QFrame* serverFrame = borderless_frame(manualFrame, QStringLiteral("frame_3"));
    auto* serverForm = new QFormLayout(serverFrame);
    serverForm->setObjectName(QStringLiteral("formLayout"));
    serverForm->setContentsMargins(0, 0, 0, 0);
    serverForm->setHorizontalSpacing(10);
    serverForm->setVerticalSpacing(10);
    serverInput = form_input(serverFrame, QStringLiteral("serverInput"), "PROXY_SERVER_PLACEHOLDER");
    serverForm->addRow(form_label(serverFrame, QStringLiteral("serverLbl"), "PROXY_SERVER"), serverInput);
    authCheck = check_box(serverFrame, QStringLiteral("authCheck"), "PROXY_AUTH", font().pointSize());
    authCheck->setMaximumHeight(24);
    // A widget has a single style sheet, so this replaces the one check_box() set, its indicator
    // margin included.
    authCheck->setStyleSheet(QStringLiteral("QCheckBox { padding-left: 5px; margin-left: 1px; }"));
    serverForm->addRow(authCheck);
    manualColumn->addWidget(serverFrame);
    // Nested in manualFrame on purpose of enabling: a Qt widget is usable only while its ancestors
    // are enabled too, so leaving manual mode also blocks user and password, whatever the
    // authentication box says.
    authFrame = borderless_frame(manualFrame, QStringLiteral("authFrame"));
    auto* authForm = new QFormLayout(authFrame);
    authForm->setObjectName(QStringLiteral("formLayout_2"));
    authForm->setContentsMargins(0, 0, 0, 0);
    authForm->setHorizontalSpacing(10);
    authForm->setVerticalSpacing(10);
    userInput = form_input(authFrame, QStringLiteral("userInput"), "PROXY_USER_PLACEHOLDER");
    passInput = form_input(authFrame, QStringLiteral("passInput"), "PROXY_PASS_PLACEHOLDER");
    // What is typed here is a secret: never echoed.
    passInput->setEchoMode(QLineEdit::Password);
    authForm->addRow(form_label(authFrame, QStringLiteral("userLbl"), "PROXY_USER"), userInput);
    authForm->addRow(form_label(authFrame, QStringLiteral("passLbl"), "PROXY_PASS"), passInput);
    manualColumn->addWidget(authFrame);
    options->addWidget(manualFrame);
    // The stretch takes the spare height, so the form stays at the top and the buttons at the
    // bottom.
    options->addStretch(1);

    auto* buttons = new QHBoxLayout();
    margins(buttons, 32, 14, 32, 24, 16);
    buttons->addStretch(1);
    cancelBtn = button(frame, QStringLiteral("cancelBtn"), "PROXY_CANCEL", "Button small secondary");
    validateBtn = button(frame, QStringLiteral("validateBtn"), "PROXY_SAVE", "Button small primary");
    cancelBtn->setFlat(true);
    validateBtn->setFlat(true);
    buttons->addWidget(cancelBtn);
    buttons->addWidget(validateBtn);
    body->addLayout(buttons);

    // clicked comes from the user's clicks and not from setChecked(), so the slots that select a
    // mode in code must call onProxyTypeChanged themselves.
    for (QRadioButton* choice : {noProxyRadio, autoRadio, manualRadio})
        connect(choice, &QRadioButton::clicked, this, &ProxySettingWidget::onProxyTypeChanged);
    // Unlike clicked, the change signals of the combo, the check box and the line edits also fire
    // for changes made in code. enableManualProxy relies on this to pass the stored values back to
    // the controller.
    connect(protocolCombo, &QComboBox::currentTextChanged, this, &ProxySettingWidget::sendProtocolId);
    connect(authCheck, &QCheckBox::stateChanged, this, &ProxySettingWidget::onAuthentificationChanged);
    connect(cancelBtn, &QPushButton::clicked, this, &ProxySettingWidget::cancelButtonClicked);
    connect(validateBtn, &QPushButton::clicked, this, &ProxySettingWidget::validationButtonClicked);
    connect(serverInput, &QLineEdit::textChanged, this, &ProxySettingWidget::serverAddressChanged);
    connect(userInput, &QLineEdit::textChanged, this, &ProxySettingWidget::userChanged);
    connect(passInput, &QLineEdit::textChanged, this, &ProxySettingWidget::passChanged);
}

void ProxySettingWidget::setLocked(bool value)
{
    locked = value;
    for (QRadioButton* choice : {noProxyRadio, autoRadio, manualRadio})
        choice->setEnabled(!locked);
    // Must follow the assignment of locked, which it reads to enable or disable the manual frames.
    // It also makes a connected controller judge Save again.
    onProxyTypeChanged();
    if (locked)
        validateBtn->setEnabled(false);
}

void ProxySettingWidget::addProtocol(int id, const QString& name)
{
    // The map is filled first: the first item added to an empty combo becomes current, and the
    // signal this causes runs sendProtocolId, which looks the name up in the map.
    protocols.insert(id, name);
    protocolCombo->addItem(name);
}

void ProxySettingWidget::enableValidation(bool enabled)
{
    // The controller judges the input without looking at the lock, so the page adds it here: valid
    // values do not turn Save on while the page is locked.
    validateBtn->setEnabled(enabled && !locked);
}

void ProxySettingWidget::disableProxy()
{
    noProxyRadio->setChecked(true);
    // Reports the mode back so that the controller's mode follows the stored one. This does not
    // loop, because the controller's slot only sets mode and checks Save.
    onProxyTypeChanged();
}

void ProxySettingWidget::enableAutoProxy()
{
    autoRadio->setChecked(true);
    onProxyTypeChanged();
}

// Fills the form from a stored proxy. Each change reaches the controller through the page's own
// signals, so its draft is up to date when this returns. Host "myhost" and port 3128 become the
// text "myhost:3128", which the controller parses back into the two values. On an empty form with
// a stored user, ticking the authentication box turns Save off until user and password have both
// been set.
void ProxySettingWidget::enableManualProxy(int protocol, const QString& host, unsigned int port,
                                           const QString& user, const QString& password)
{
    manualRadio->setChecked(true);
    onProxyTypeChanged();
    // An id that was not added leaves the combo on its present choice.
    const auto found = protocols.constFind(protocol);
    if (found != protocols.constEnd())
        protocolCombo->setCurrentText(found.value());
    serverInput->setText(proxyaddress::format(host, port));
    // A stored user name stands for authentication being on, since saveChanges writes user and
    // password only in that case.
    if (!user.isEmpty()) {
        authCheck->setChecked(true);
        userInput->setText(user);
        passInput->setText(password);
    }
}

void ProxySettingWidget::onProxyTypeChanged()
{
    // The radio buttons share one parent, so Qt keeps them exclusive and a single branch applies.
    if (noProxyRadio->isChecked())
        emit proxyDisabled();
    else if (autoRadio->isChecked())
        emit autoProxyEnabled();
    else if (manualRadio->isChecked())
        emit manualProxyEnabled();
    protocolFrame->setEnabled(manualRadio->isChecked() && !locked);
    manualFrame->setEnabled(manualRadio->isChecked() && !locked);
}

void ProxySettingWidget::sendProtocolId()
{
    const QString current = protocolCombo->currentText();
    // Finds the id by the shown name, so names must differ: of two equal ones the lower id would
    // be sent, as QMap iterates in key order. Without a match, as with an empty combo, nothing is
    // sent.
    for (auto it = protocols.constBegin(); it != protocols.constEnd(); ++it) {
        if (it.value() == current) {
            emit protocolChanged(it.key());
            return;
        }
    }
}

void ProxySettingWidget::onAuthentificationChanged(int state)
{
    const bool on = state != Qt::Unchecked;
    emit authentificationEnabled(on);
    authFrame->setEnabled(on);
}

void ProxySettingWidget::showEvent(QShowEvent*)
{
    // The present values are reported before the stored ones are loaded. Setting a widget to the
    // value it already has emits no change signal, so without these calls the controller could
    // miss a value that loading leaves as it is.
    onProxyTypeChanged();
    onAuthentificationChanged(authCheck->checkState());
    sendProtocolId();
    emit serverAddressChanged(serverInput->text());
    emit userChanged(userInput->text());
    emit passChanged(passInput->text());
    // Comes last, because initConfig answers at once with the stored proxy and its values have to
    // be the final ones the controller receives.
    emit displayed();
}

ProxySettingController::ProxySettingController(userconfig& record, QWidget* parent)
    : ProxySettingController(record, new ProxySettingWidget(parent))
{
}

ProxySettingController::ProxySettingController(userconfig& record, ProxySettingWidget* page)
    : WidgetController(page, nullptr), record(record)
{
    // PAC is not offered: the transport applies no proxy for it.
    page->addProtocol(userconfig::ProxyConfig::Http, QStringLiteral("HTTP"));
    page->addProtocol(userconfig::ProxyConfig::Socks4, QStringLiteral("SOCKS4"));
    page->addProtocol(userconfig::ProxyConfig::Socks4A, QStringLiteral("SOCKS4a"));
    page->addProtocol(userconfig::ProxyConfig::Socks5, QStringLiteral("SOCKS5"));
    page->addProtocol(userconfig::ProxyConfig::Socks5Hostname, QStringLiteral("SOCKS5h"));

    // Connected after the protocols are added, so the combo's automatic choice of its first entry,
    // HTTP, is not reported. The controller's protocol starts as Http and already agrees with it.
    connect(page, &ProxySettingWidget::displayed, this, &ProxySettingController::initConfig);
    connect(this, &ProxySettingController::validationEnabled, page, &ProxySettingWidget::enableValidation);
    connect(this, &ProxySettingController::proxyDisabled, page, &ProxySettingWidget::disableProxy);
    connect(this, &ProxySettingController::autoProxyEnabled, page, &ProxySettingWidget::enableAutoProxy);
    connect(this, &ProxySettingController::manualProxyEnabled, page, &ProxySettingWidget::enableManualProxy);
    connect(page, &ProxySettingWidget::proxyDisabled, this, &ProxySettingController::disableProxy);
    connect(page, &ProxySettingWidget::autoProxyEnabled, this, &ProxySettingController::enableAutoProxy);
    connect(page, &ProxySettingWidget::manualProxyEnabled, this, &ProxySettingController::enableManualProxy);
    connect(page, &ProxySettingWidget::protocolChanged, this, &ProxySettingController::setProtocol);
    connect(page, &ProxySettingWidget::serverAddressChanged, this, &ProxySettingController::setServerAddress);
    connect(page, &ProxySettingWidget::authentificationEnabled, this,
            &ProxySettingController::enableAuthentification);
    connect(page, &ProxySettingWidget::userChanged, this, &ProxySettingController::setUsername);
    connect(page, &ProxySettingWidget::passChanged, this, &ProxySettingController::setPassword);
    // Signal to signal: Cancel asks for the close without passing through saveChanges, so
    // record.proxy keeps its value.
    connect(page, &ProxySettingWidget::cancelButtonClicked, this, &ProxySettingController::closed);
    connect(page, &ProxySettingWidget::validationButtonClicked, this, &ProxySettingController::saveChanges);
    // Placed after the connections so that the mode it reports reaches the controller and the
    // resulting Save state comes back.
    page->setLocked(record.isConfigLocked);
}

void ProxySettingController::disableProxy()
{
    mode = 0;
    checkValidation();
}
void ProxySettingController::enableAutoProxy()
{
    mode = 1;
    checkValidation();
}
void ProxySettingController::enableManualProxy()
{
    mode = 2;
    checkValidation();
}
void ProxySettingController::setProtocol(int value)
{
    // Save is not judged again here, as save_allowed does not depend on the protocol.
    protocol = value;
}
void ProxySettingController::setServerAddress(const QString& text)
{
    // Runs at each change of the text. "myhost:" gives host "myhost" and port 0, so in manual mode
    // Save stays off until a port follows.
    address = proxyaddress::parse(text);
    checkValidation();
}
void ProxySettingController::enableAuthentification(bool enabled)
{
    authentication = enabled;
    checkValidation();
}
void ProxySettingController::setUsername(const QString& value)
{
    user = value;
    checkValidation();
}
void ProxySettingController::setPassword(const QString& value)
{
    password = value;
    checkValidation();
}

void ProxySettingController::checkValidation()
{
    emit validationEnabled(proxyaddress::save_allowed(mode, address, authentication, user, password));
}

void ProxySettingController::initConfig()
{
    const userconfig::ProxyConfig& stored = record.proxy;
    // proxyauto counts only when useproxy is set; what remains after both tests is a manual proxy.
    if (!stored.useproxy)
        emit proxyDisabled();
    else if (stored.proxyauto)
        emit autoProxyEnabled();
    else
        emit manualProxyEnabled(static_cast<int>(stored.proxytype), QString::fromStdString(stored.proxyhost),
                                stored.proxyport, QString::fromStdString(stored.proxyuser),
                                QString::fromStdString(stored.proxypass));
}

void ProxySettingController::saveChanges()
{
    // Checks the lock again in the controller, so the proxy stays as it is even when something
    // other than the Save button calls this slot.
    if (record.isConfigLocked)
        return;
    // Starting from a new ProxyConfig drops everything of the previous proxy: going from manual to
    // automatic also removes the old host, user and password.
    userconfig::ProxyConfig fresh;
    if (mode == 1) {
        fresh.useproxy = true;
        fresh.proxyauto = true;
    } else if (mode == 2) {
        fresh.useproxy = true;
        fresh.proxyhost = address.host.toStdString();
        fresh.proxyport = address.port;
        fresh.proxytype = static_cast<unsigned int>(protocol);
        // Text left in the fields after authentication was switched off is not stored. Otherwise
        // the next load would tick the box again because of the user name.
        if (authentication) {
            fresh.proxyuser = user.toStdString();
            fresh.proxypass = password.toStdString();
        }
    }
    record.proxy = fresh;
    // Sent after the record is updated, because SettingController closes the shell on this signal
    // and stores the record during that close.
    emit closed();
}
