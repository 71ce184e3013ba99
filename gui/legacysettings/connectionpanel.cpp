/*
 * Builds the sign-in form and keeps its buttons in step with a connection attempt. A click on the
 * connect button, or Return in one of the three fields, enters connectButtonClicked, which
 * disables both buttons, hands over the proxy settings and starts the GuiConnection. Its finished
 * signal leads to connectionFinished, which enables them again. The controller is given the form's
 * own widgets once, by set_fields, while the proxy settings stay in the panel and change when the
 * proxy dialog is accepted.
 */
#include "gui/legacysettings/connectionpanel.h"

#include "gui/fontmanager.h"
#include "gui/legacysettings/configureproxymodal.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/legacywidgets.h"
#include "gui/qtmiscmethods.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelineedit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

using legacytext::text;

namespace {

QLabel* caption(QWidget* parent, const char* name, const QRect& place, const char* key)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setFont(fontmanager::get_instance()->getNormalFont());
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    const QString words = text(key);
    // Font and geometry are set before this point, as the fitting calls work on the label as it
    // stands.
    QtMiscMethods::adapt_container_for_text_width(words, *label, 5);
    QtMiscMethods::adapt_container_for_text_height(words, *label, 0);
    label->setText(words);
    return label;
}

template <typename Edit> Edit* field(QWidget* parent, const char* name, const QRect& place)
{
    auto* edit = new Edit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    edit->setFont(fontmanager::get_instance()->getNormalFont());
    return edit;
}

} // namespace

ConnectionPanel::ConnectionPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ConnectionPanel"));
    resize(280, 325);
    url_caption = caption(this, "lPlatformUrlText", QRect(20, 15, 241, 20), "TV_GUI_HOST_FORM");
    url_field = field<PlaceHolderLineEdit>(this, "lePlatformUrl", QRect(20, 35, 240, 20));
    url_field->setFocusPolicy(Qt::StrongFocus);
    login_caption = caption(this, "lLoginText", QRect(20, 75, 111, 20), "TV_GUI_USER_FORM");
    login_field = field<TolvaneLineEdit>(this, "leLogin", QRect(20, 95, 110, 20));
    password_caption = caption(this, "lPasswordText", QRect(150, 75, 215, 20), "TV_GUI_PASSWORD_FORM");
    password_field = field<TolvaneLineEdit>(this, "lePassword", QRect(150, 95, 110, 20));
    password_field->setEchoMode(QLineEdit::Password);
    // The fields are still empty, so their height is fitted with the caption texts instead.
    QtMiscMethods::adapt_container_for_text_height(login_caption->text(), *login_field, 0);
    QtMiscMethods::adapt_container_for_text_height(password_caption->text(), *password_field, 0);

    proxy_button = make_proxy_link(this, QRect(140, 123, 120, 25));

    status_label = new QLabel(this);
    status_label->setObjectName(QStringLiteral("lLoadingText"));
    status_label->setGeometry(20, 148, 241, 51);
    status_label->setFont(fontmanager::get_instance()->getTiny1Font());
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setWordWrap(true);
    // Status messages are shown literally; markup in them is not interpreted.
    status_label->setTextFormat(Qt::PlainText);

    connect_button = new TolvaneButton(this, QStringLiteral("bConnect"), QStringLiteral(":/check-ico.png"),
                                       QSize(100, 20), QSize(120, 25), true, TolvaneButton::disposition(0));
    connect_button->setText(text("TV_GUI_CONNECT_BUTTON"), true);

    std::vector<QWidget*> labels{login_caption, password_caption, url_caption, status_label};
    // Runs after the separate fits, which can leave each label with a different font size.
    QtMiscMethods::unify_font_size(labels);
    std::vector<QWidget*> fields{login_field, password_field};
    QtMiscMethods::unify_font_size(fields);
    // Comes after the login and password fields were unified, so the address field takes over
    // their final font.
    url_field->setFont(login_field->font());
    url_field->setPlaceholderText(text("TV_GUI_PLATFORM_URL_EXAMPLE"));

    auto* strip = new QWidget(this);
    // The strip spans the panel's 280 pixels, so the layout keeps the button centred whatever
    // width it ends up with.
    strip->setGeometry(0, 200, width(), connect_button->height());
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(connect_button, 0, Qt::AlignHCenter);
    connect_button->force_size();

    // The widgets are handed over before the signals are connected, so no click can reach a
    // controller that lacks them.
    connection.set_fields(this, login_field, password_field, url_field, status_label);
    setTabOrder(url_field, login_field);
    setTabOrder(login_field, password_field);
    setTabOrder(password_field, connect_button);

    connect(connect_button, &TolvaneButton::clicked, this, &ConnectionPanel::connectButtonClicked);
    for (QLineEdit* edit : {static_cast<QLineEdit*>(login_field), static_cast<QLineEdit*>(password_field),
                            static_cast<QLineEdit*>(url_field)})
        connect(edit, &QLineEdit::returnPressed, this, &ConnectionPanel::connectButtonClicked);
    connect(proxy_button, &QPushButton::clicked, this, &ConnectionPanel::proxyButtonClicked);
    connect(&connection, &GuiConnection::finished, this, &ConnectionPanel::connectionFinished);
}

// Makes the style evaluate its state-dependent rules for the widget again; the callers use it
// right after setEnabled.
void ConnectionPanel::repolish(QWidget* widget)
{
    style()->unpolish(widget);
    style()->polish(widget);
}

void ConnectionPanel::connectButtonClicked()
{
    url_field->setPlaceholderText(QString());
    connect_button->setEnabled(false);
    repolish(connect_button);
    // Passed anew for each attempt, so a choice made in the proxy dialog since the last one
    // counts.
    connection.set_ProxyConfig(proxy_config);
    proxy_button->setEnabled(false);
    repolish(proxy_button);
    connection.start_connection();
}

// The result is ignored: success and failure both unlock the buttons and bring the example address
// back.
void ConnectionPanel::connectionFinished(bool)
{
    url_field->setPlaceholderText(text("TV_GUI_PLATFORM_URL_EXAMPLE"));
    proxy_button->setEnabled(true);
    repolish(proxy_button);
    connect_button->setEnabled(true);
    repolish(connect_button);
}

void ConnectionPanel::proxyButtonClicked()
{
    // The lambda may use `this` because run_proxy_dialog calls it only after checking that the
    // panel outlived the dialog.
    run_proxy_dialog(this, open_proxy_dialog, proxy_config,
                     [this](const userconfig::ProxyConfig& chosen) { proxy_config = chosen; });
}
