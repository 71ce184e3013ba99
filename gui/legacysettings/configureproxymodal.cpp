/*
 * Lets the user edit proxy settings in a modal window opened from a link on a form.
 * make_proxy_link builds the link, and run_proxy_dialog creates a dialog from the current
 * settings, blocks in exec() and, on acceptance, passes the panel's values to a callback. Since
 * exec() keeps handling events, the owner can be destroyed during the run, and the steps after it
 * are ordered around that case.
 */
#include "gui/legacysettings/configureproxymodal.h"

#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/legacywidgets.h"
#include "gui/legacysettings/proxypanel.h"
#include "gui/qtmiscmethods.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelabels.h"
#include "gui/windowfocuslistener.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <memory>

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
    // The sizes nest with even margins: 370 x 319 leaves 10 pixels around the 350 x 299 block,
    // which leaves 5 around the 340 x 289 one. Change them together.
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
    // The title ends at 245; 40-pixel buttons at 260 and 300 then fill the bar to its right edge
    // at 340.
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

QPushButton* make_proxy_link(QWidget* parent, const QRect& place)
{
    auto* link = new QPushButton(parent);
    link->setObjectName(QStringLiteral("bProxyText"));
    link->setGeometry(place);
    // A local copy, so the underline does not reach the font manager's own font.
    QFont underlined = fontmanager::get_instance()->getTiny1Font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    link->setFlat(true);
    link->setFocusPolicy(Qt::NoFocus);
    link->setCursor(Qt::PointingHandCursor);
    legacywidgets::fit_text(*link, legacytext::text("TV_GUI_CONFIGURE_PROXY"));
    link->setText(legacytext::text("TV_GUI_CONFIGURE_PROXY"));
    return link;
}

void run_proxy_dialog(QWidget* owner, ConfigureProxyModal*& open, const userconfig::ProxyConfig& settings,
                      const std::function<void(const userconfig::ProxyConfig&)>& accepted)
{
    // exec() runs a nested event loop, so a second request can arrive while the first dialog is
    // up; it is dropped.
    if (open != nullptr)
        return;
    auto dialog = std::make_unique<ConfigureProxyModal>(owner, settings);
    open = dialog.get();
    const QPointer<QWidget> alive(owner);
    auto* listener = windowfocuslistener::get_instance();
    listener->stop_listening();
    const int result = dialog->exec();
    // Restarted before the owner check, so that listening resumes on both ways out.
    listener->start_listening();
    // A destroyed owner has already deleted the dialog as its child, so the unique_ptr must let go
    // or the dialog would be deleted twice. `open` is not written either: ConnectionPanel passes a
    // member of its own, which is gone with it.
    if (!alive) {
        // The owner took the dialog with it.
        (void)dialog.release();
        return;
    }
    if (result == QDialog::Accepted)
        accepted(dialog->get_config());
    open = nullptr;
}
