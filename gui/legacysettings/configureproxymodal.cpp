#include "gui/legacysettings/configureproxymodal.h"

#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/legacywidgets.h"
#include "gui/legacysettings/proxypanel.h"
#include "gui/qtmiscmethods.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelabels.h"

#include <QLabel>

namespace {

TolvaneButton* image_button(QWidget* parent, const char* name, const char* image, bool pressable, int x)
{
    auto* button = new TolvaneButton(parent, QString::fromLatin1(name), QString::fromLatin1(image),
                                     QSize(40, 30), QSize(40, 30), pressable, TolvaneButton::disposition(3));
    button->move(x, 0);
    button->setGraphicsEffect(QtMiscMethods::generate_shadow(0, 0, 0, 0, 0, 0, 0));
    return button;
}

} // namespace

ConfigureProxyModal::ConfigureProxyModal(QWidget* parent, const userconfig::ProxyConfig& config)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ConfigureProxyModal"));
    resize(370, 319);
    setWindowTitle(QStringLiteral("ConfigureProxyModal"));
    QWidget* shade = legacywidgets::block(this, "CpmTransparentBlackBackground", 10, 10, 350, 299);
    QWidget* container = legacywidgets::block(shade, "CpmContainer", 5, 5, 340, 289);
    QWidget* buttons = legacywidgets::block(container, "CpmButtonsContainer", 0, 0, 340, 30);
    QWidget* background = legacywidgets::block(container, "CpmBackground", 0, 35, 340, 254);

    focus_resetter = new FocusResetter(background);
    focus_resetter->setGeometry(0, 0, 0, 0);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    title_label = new QLabel(buttons);
    title_label->setObjectName(QStringLiteral("lCpmTitle"));
    title_label->setGeometry(0, 0, 245, 30);
    title_label->setFont(fontmanager::get_instance()->getNormalFont());
    title_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cancel_button = image_button(buttons, "CpmCancelButton", ":/cross-ico.png", false, 260);
    accept_button = image_button(buttons, "CpmAcceptButton", ":/check-ico.png", true, 300);
    legacywidgets::set_fitted_text(title_label, legacytext::text("TV_GUI_PROXY_TITLE"));

    panel = new ProxyPanel(background, config);
    panel->setGeometry(29, 16, 280, 325);

    connect(accept_button, &TolvaneButton::clicked, this, &QDialog::accept);
    connect(cancel_button, &TolvaneButton::clicked, this, &QDialog::reject);
    focus_resetter->steal_focus();
}

userconfig::ProxyConfig ConfigureProxyModal::get_config() const
{
    return panel->get_config();
}
