/*
 * Builds a page with a main switch, two groups of radio buttons hidden behind an options button,
 * and a multicast address field. init_content loads a LanConfig into the widgets, refresh_controls
 * keeps their enabled states in step with the choices, and get_settings turns them back into a
 * LanConfig. check_settings belongs before a save, because get_settings takes over an address in
 * use without testing it. The port has no widget and passes through in stored_port.
 */
#include "gui/legacysettings/lansynctabsettings.h"

#include "MiscClasses/tolvaneconstants.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/legacywidgets.h"
#include "gui/qtmiscmethods.h"
#include "gui/tolvanelineedit.h"
#include "transfer/lan/lan_address.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

using legacytext::text;
using legacywidgets::bottom_of;
using legacywidgets::set_fitted_text;

namespace {

// Gives each widget the normal font as a common starting point for the fitting that follows;
// exposure_label replaces it later.
template <typename W> W* lan_child(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    W* widget = legacywidgets::placed<W>(parent, name, x, y, w, h);
    widget->setFont(fontmanager::get_instance()->getNormalFont());
    return widget;
}

// The label's font: the given one, shrunk until the wrapped text fits.
void fit_wrapped(QLabel& label, QFont font)
{
    // Only the width limits the wrapping. The great height leaves the text room to run on, so its
    // full height can be compared with the label's.
    const QRect room(0, 0, label.width(), 100000);
    // Shrinks one point at a time and stops at 6, even if the text is still too high. A font sized
    // in pixels reports a point size of -1 and is used unchanged.
    while (font.pointSize() > 6 &&
           QFontMetrics(font).boundingRect(room, Qt::TextWordWrap, label.text()).height() > label.height())
        font.setPointSize(font.pointSize() - 1);
    label.setFont(font);
}

const QString default_group = QString::fromStdString(tolvaneconstants::DEFAULT_LAN_MULTICAST_GROUP);

} // namespace

LanSyncTabSettings::LanSyncTabSettings(QWidget* parent) : TolvaneTabMenuContainer(parent)
{
    resize(280, 325);
    setWindowTitle(QStringLiteral("LanSyncTabSettings"));

    description_label = lan_child<QLabel>(this, "lLanSyncDescription", 10, 10, 251, 50);
    description_label->setTextFormat(Qt::AutoText);
    description_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description_label->setWordWrap(true);
    // From here on each row hangs on the one above through bottom_of, so a changed height shifts
    // what lies below it.
    activate_box =
        lan_child<QCheckBox>(this, "cbActivateLanSync", 10, bottom_of(description_label, 5), 251, 17);
    activate_box->setFocusPolicy(Qt::TabFocus);
    // What turning the exchange on exposes, said next to the switch.
    exposure_label = lan_child<QLabel>(this, "lLanSyncExposure", 10, bottom_of(activate_box, 3), 251, 48);
    exposure_label->setFont(fontmanager::get_instance()->getTiny1Font());
    exposure_label->setTextFormat(Qt::PlainText);
    exposure_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    exposure_label->setWordWrap(true);
    options_button = lan_child<QPushButton>(this, "bShowOptions", 10, bottom_of(exposure_label, 4), 251, 16);
    options_button->setFlat(true);
    options_button->setFocusPolicy(Qt::NoFocus);
    options_button->setCursor(Qt::PointingHandCursor);
    // Both boxes end inside the page (325 high).
    type_group = lan_child<QGroupBox>(this, "gbType", 10, bottom_of(options_button, 5), 261, 84);
    broadcast_button = lan_child<QRadioButton>(type_group, "rbBroadcast", 20, 17, 221, 17);
    multicast_button =
        lan_child<QRadioButton>(type_group, "rbMulticast", 20, bottom_of(broadcast_button, 5), 221, 17);
    address_field =
        lan_child<TolvaneLineEdit>(type_group, "teMulticast", 140, bottom_of(multicast_button, 5), 101, 20);
    address_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Made after the field because it takes over its y. The caption ends at 20 + 110 = 130, which
    // leaves 10 pixels before the field at 140.
    address_caption = lan_child<QLabel>(type_group, "lMulticastAddress", 20, address_field->y(), 110, 20);
    address_caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mode_group = lan_child<QGroupBox>(this, "gbMode", 10, bottom_of(type_group, 4), 261, 62);
    send_receive_button = lan_child<QRadioButton>(mode_group, "rbSendAndReceive", 20, 17, 221, 17);
    receive_button =
        lan_child<QRadioButton>(mode_group, "rbReceive", 20, bottom_of(send_receive_button, 5), 221, 17);
    for (QWidget* widget : std::initializer_list<QWidget*>{broadcast_button, multicast_button,
                                                           send_receive_button, receive_button})
        widget->setFocusPolicy(Qt::TabFocus);

    description_label->setText(text("TV_GUI_LAN_DESCRIPTION"));
    exposure_label->setText(text("TV_GUI_LAN_EXPOSURE_NOTICE"));
    set_fitted_text(activate_box, text("TV_GUI_LAN_ACTIVATE"));
    const QString type_title = text("TV_GUI_LAN_TYPE");
    legacywidgets::fit_text(*type_group, type_title);
    type_group->setTitle(type_title);
    set_fitted_text(broadcast_button, text("TV_GUI_LAN_BROADCAST"));
    set_fitted_text(multicast_button, text("TV_GUI_LAN_MULTICAST"));
    set_fitted_text(address_caption, text("TV_GUI_LAN_MULTICAST_ADDRESS"));
    const QString mode_title = text("TV_GUI_LAN_MODE");
    legacywidgets::fit_text(*mode_group, mode_title);
    mode_group->setTitle(mode_title);
    set_fitted_text(send_receive_button, text("TV_GUI_LAN_SEND_RECEIVE"));
    send_receive_button->setToolTip(text("TV_GUI_LAN_SEND_RECEIVE_TOOLTIP"));
    set_fitted_text(receive_button, text("TV_GUI_LAN_RECEIVE"));
    receive_button->setToolTip(text("TV_GUI_LAN_RECEIVE_TOOLTIP"));
    set_fitted_text(options_button, text("TV_GUI_LAN_OPTIONS"));

    // exposure_label is left out on purpose: it is fitted afterwards, starting from the
    // description's unified font, so its text can shrink without making the other captions
    // smaller.
    std::vector<QWidget*> unified{description_label,   activate_box,   type_group,      broadcast_button,
                                  multicast_button,    address_field,  address_caption, mode_group,
                                  send_receive_button, receive_button, options_button};
    QtMiscMethods::unify_font_size(unified);
    fit_wrapped(*exposure_label, description_label->font());

    // Each call links one pair, so the pairs have to be given in sequence for Tab to walk down the
    // page without a gap.
    setTabOrder(activate_box, broadcast_button);
    setTabOrder(broadcast_button, multicast_button);
    setTabOrder(multicast_button, address_field);
    setTabOrder(address_field, send_receive_button);
    setTabOrder(send_receive_button, receive_button);
    for (QWidget* widget : std::initializer_list<QWidget*>{activate_box, broadcast_button, multicast_button,
                                                           send_receive_button, receive_button})
        legacywidgets::give_fake_style(widget);
    mode_group->hide();
    type_group->hide();
    // Underlined last, on a copy of the font the unifying step left, so the button keeps the
    // common size.
    QFont underlined = options_button->font();
    underlined.setUnderline(true);
    options_button->setFont(underlined);

    connect(activate_box, &QCheckBox::stateChanged, this, &LanSyncTabSettings::refresh_controls);
    // Changing the choice toggles both radio buttons and so runs refresh_controls twice; it only
    // derives states from the widgets, so repeating it does no harm.
    connect(broadcast_button, &QRadioButton::toggled, this, &LanSyncTabSettings::refresh_controls);
    connect(multicast_button, &QRadioButton::toggled, this, &LanSyncTabSettings::refresh_controls);
    connect(options_button, &QPushButton::clicked, this, &LanSyncTabSettings::optionsButtonClicked);
    // textEdited fires for typing but not for setText, so the error mark goes away as soon as the
    // user corrects the address, while loading a configuration does not pass through here.
    connect(address_field, &QLineEdit::textEdited, this, [this] { mark_address(false); });
}

void LanSyncTabSettings::init_content(const userconfig::LanConfig& config)
{
    // Taken before the early return below, so a configuration that is switched off gives its port
    // back too.
    stored_port = config.lansyncport;
    mode_group->hide();
    type_group->hide();
    options_button->show();
    mark_address(false);
    // Status 1 is off and 2 is receive only. Any other value loads as send and receive, so a 0
    // comes back from get_settings as 3.
    const bool enabled = config.lansyncstatus != 1;
    activate_box->setChecked(enabled);
    for (QWidget* widget : std::initializer_list<QWidget*>{options_button, type_group, mode_group})
        widget->setEnabled(enabled);
    if (!enabled)
        return;
    // Radio buttons with the same parent exclude each other, so checking one clears its partner.
    // The two group boxes keep the type and mode choices independent.
    if (config.usemulticast)
        multicast_button->setChecked(true);
    else
        broadcast_button->setChecked(true);
    const QString address = QString::fromStdString(config.multicastaddress);
    address_field->setText(address.isEmpty() ? default_group : address);
    // Set directly, because toggled is not emitted when the radio button already had this state.
    address_field->setEnabled(config.usemulticast);
    address_caption->setEnabled(config.usemulticast);
    if (config.lansyncstatus == 2)
        receive_button->setChecked(true);
    else
        send_receive_button->setChecked(true);
}

void LanSyncTabSettings::refresh_controls()
{
    const bool on = activate_box->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{options_button, type_group, mode_group})
        widget->setEnabled(on);
    // Disabling type_group already disables the address inside it, so its own state matters only
    // while the switch is on.
    if (on) {
        address_field->setEnabled(multicast_button->isChecked());
        address_caption->setEnabled(multicast_button->isChecked());
    }
    type_group->style()->unpolish(address_field);
    type_group->style()->polish(address_field);
}

// Opens the options in one direction only; init_content closes them again. check_settings calls
// this too, so that a refused address is in view.
void LanSyncTabSettings::optionsButtonClicked()
{
    mode_group->show();
    type_group->show();
    options_button->hide();
}

bool LanSyncTabSettings::address_in_use() const
{
    return activate_box->isChecked() && multicast_button->isChecked();
}

void LanSyncTabSettings::mark_address(bool faulty)
{
    // Stores the words true and false and does not remove the property, so a style rule has to
    // compare the value and not just test whether it is set.
    address_field->setProperty("InputError", faulty ? "true" : "false");
    legacywidgets::repolish(address_field);
}

bool LanSyncTabSettings::check_settings()
{
    // An empty field stands for the default group.
    const QString address = address_field->text();
    // With multicast in use, an address beginning with 239 passes and one beginning with 192 is
    // refused. With broadcast chosen or the switch off, whatever the field holds is accepted.
    const bool faulty =
        address_in_use() && !address.isEmpty() && !lan::is_ipv4_multicast(address.toStdString());
    mark_address(faulty);
    if (faulty)
        optionsButtonClicked();
    return !faulty;
}

userconfig::LanConfig LanSyncTabSettings::get_settings() const
{
    userconfig::LanConfig config;
    if (!activate_box->isChecked())
        config.lansyncstatus = 1;
    else
        config.lansyncstatus = send_receive_button->isChecked() ? 3 : 2;
    config.usemulticast = multicast_button->isChecked();
    // With broadcast chosen, a valid group is still kept for later use, while a text such as abc
    // is replaced by the default group.
    const std::string address = address_field->text().toStdString();
    // An address that is no group is never stored; one in use is refused by
    // check_settings before a save.
    if (!address.empty() && (address_in_use() || lan::is_ipv4_multicast(address)))
        config.multicastaddress = address;
    else
        config.multicastaddress = tolvaneconstants::DEFAULT_LAN_MULTICAST_GROUP;
    config.lansyncport = stored_port;
    return config;
}
