/*
 * Builds the sign-in form and drives one connection attempt at a time through GuiConnection. Next,
 * or Enter in a field, leads to start_connection(), which locks the navigation, hands over the
 * current proxy settings and starts the attempt. The answer arrives later in connectionFinished(),
 * which either asks the wizard to move on or unlocks the page for another try. The proxy settings
 * live in the shared wizardconfig, so what the dialog stores there is read at the next start.
 */
#include "gui/wizard/wizardconnectionpage.h"

#include "gui/fontmanager.h"
#include "gui/legacysettings/configureproxymodal.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/qtmiscmethods.h"
#include "gui/tolvanelineedit.h"
#include "gui/wizard/wizardconfig.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

using legacytext::text;

namespace {

QLabel* caption(QWidget* parent, const char* name, const QRect& place)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setFont(fontmanager::get_instance()->getNormalFont());
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    return label;
}

void fitted_text(QLabel& label, const char* key)
{
    // The same looked-up words are used to fit the label and to fill it, so that the measured text
    // is the one shown.
    const QString words = text(key);
    QtMiscMethods::adapt_container_for_text_width(words, label, 5);
    QtMiscMethods::adapt_container_for_text_height(words, label, 0);
    label.setText(words);
}

// The sign-in goes through the browser: the two fields only say so.
TolvaneLineEdit* oauth_field(QWidget* parent, const char* name, const QRect& place)
{
    auto* edit = new TolvaneLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    edit->setFont(fontmanager::get_instance()->getNormalFont());
    edit->setText(QStringLiteral("OAUTH2"));
    edit->setEnabled(false);
    return edit;
}

} // namespace

WizardConnectionPage::WizardConnectionPage(wizardconfig& config, QWidget* parent)
    : TolvaneWizardPage(config, parent), config(config)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WizardConnectionPage"));
    resize(460, 215);
    setWindowTitle(QStringLiteral("WizardConnectionPage"));

    login_field = oauth_field(this, "leLogin", QRect(107, 76, 110, 20));
    login_caption = caption(this, "lLoginText", QRect(107, 56, 111, 20));
    password_field = oauth_field(this, "lePassword", QRect(237, 76, 110, 20));
    // The fixed OAUTH2 text shows as masking characters here, like a typed password.
    password_field->setEchoMode(QLineEdit::Password);
    password_caption = caption(this, "lPasswordText", QRect(237, 56, 211, 20));
    url_caption = caption(this, "lPlatformUrlText", QRect(107, 10, 241, 20));
    status_label = new QLabel(this);
    status_label->setObjectName(QStringLiteral("lLoadingText"));
    status_label->setGeometry(107, 125, 241, 51);
    status_label->setFont(fontmanager::get_instance()->getTiny1Font());
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setWordWrap(true);
    // Status messages are displayed literally: any markup in them is not interpreted.
    status_label->setTextFormat(Qt::PlainText);
    proxy_button = make_proxy_link(this, QRect(227, 104, 120, 25));
    url_field = new PlaceHolderLineEdit(this);
    url_field->setObjectName(QStringLiteral("lePlatformUrl"));
    url_field->setGeometry(107, 30, 240, 20);
    url_field->setFocusPolicy(Qt::StrongFocus);

    fitted_text(*login_caption, "TV_GUI_USER_FORM");
    fitted_text(*password_caption, "TV_GUI_PASSWORD_FORM");
    fitted_text(*url_caption, "TV_GUI_HOST_FORM");
    QtMiscMethods::adapt_container_for_text_height(login_caption->text(), *login_field, 0);
    QtMiscMethods::adapt_container_for_text_height(password_caption->text(), *password_field, 0);
    std::vector<QWidget*> captions{login_caption, password_caption, url_caption};
    // Each caption was fitted on its own and may have ended with its own font size; this brings
    // them to a common one, so it has to follow the fitting.
    QtMiscMethods::unify_font_size(captions);
    std::vector<QWidget*> fields{login_field, password_field};
    QtMiscMethods::unify_font_size(fields);
    // Taken after the two sign-in fields were unified, otherwise the address could keep a
    // different size from them.
    url_field->setFont(login_field->font());
    url_field->setPlaceholderText(text("TV_GUI_PLATFORM_URL_EXAMPLE"));
    for (QWidget* grey : {static_cast<QWidget*>(status_label), static_cast<QWidget*>(login_caption),
                          static_cast<QWidget*>(password_caption), static_cast<QWidget*>(url_caption),
                          static_cast<QWidget*>(proxy_button)})
        grey->setProperty("TextColor", QStringLiteral("grey"));

    // The connection works on these widgets directly, so they must all exist by now.
    connection.set_fields(this, login_field, password_field, url_field, status_label);
    // The casts give the three different pointers one type, which the braced list needs. The two
    // disabled fields take no key presses, so in practice Enter comes from the address field.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(login_field), static_cast<QLineEdit*>(password_field),
                            static_cast<QLineEdit*>(url_field)})
        connect(edit, &QLineEdit::returnPressed, this, &WizardConnectionPage::connectButtonClicked);
    connect(proxy_button, &QPushButton::clicked, this, &WizardConnectionPage::proxyButtonClicked);
    connect(&connection, &GuiConnection::finished, this, &WizardConnectionPage::connectionFinished);
    setTabOrder(url_field, login_field);
    setTabOrder(login_field, password_field);
}

void WizardConnectionPage::init()
{
    url_field->setFocus();
}

bool WizardConnectionPage::next_step_clicked()
{
    // The attempt ends after this method has returned; false leaves the move to the goToNextStep
    // signal sent by connectionFinished().
    start_connection();
    return false;
}

void WizardConnectionPage::connectButtonClicked()
{
    start_connection();
}

// Everything is locked before the attempt starts, so even an immediate answer finds the page
// locked and its unlocking comes last. The proxy settings are passed at each attempt, which lets a
// change made after a failure take effect on the retry.
void WizardConnectionPage::start_connection()
{
    url_field->setPlaceholderText(QString());
    emit setPrevStepState(false, true);
    emit setNextStepState(false, true);
    emit setQuitState(false, true);
    connection.set_ProxyConfig(config.get_ProxyConfig());
    set_proxy_link_enabled(false);
    connection.start_connection();
}

void WizardConnectionPage::connectionFinished(bool ok)
{
    url_field->setPlaceholderText(text("TV_GUI_PLATFORM_URL_EXAMPLE"));
    set_proxy_link_enabled(true);
    // On success only the proxy link is enabled again here; the three navigation buttons are given
    // back on failure alone, when the user stays on this page.
    if (ok) {
        emit goToNextStep();
        return;
    }
    emit setPrevStepState(true, true);
    emit setNextStepState(true, true);
    emit setQuitState(true, true);
}

void WizardConnectionPage::set_proxy_link_enabled(bool enabled)
{
    proxy_button->setEnabled(enabled);
    // A style sheet is not always evaluated again on a state change; unpolish followed by polish
    // forces it, so the link's look follows its new state.
    style()->unpolish(proxy_button);
    style()->polish(proxy_button);
}

void WizardConnectionPage::proxyButtonClicked()
{
    // The settings serve the next attempt; one running keeps its own.
    run_proxy_dialog(this, open_proxy_dialog, config.get_ProxyConfig(),
                     [this](const userconfig::ProxyConfig& chosen) { config.set_ProxyConfig(chosen); });
}
