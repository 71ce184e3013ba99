/*
 * Lays out a frameless dialog by hand, in pixel positions that are corrected at the end when the
 * message needs more lines. Text in the password field enables the accept button; accepting runs
 * the injected sign-in, whose answer, not the typed text, decides whether the dialog closes. A
 * failed sign-in leaves it open for another try, while changing the user stores a mark and quits
 * the program. The slots leave their outcome in three fields, which a caller reads with
 * get_choice() once exec() has returned.
 */
#include "gui/shell/changepasswordmodal.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "gui/fontmanager.h"
#include "gui/qtmiscmethods.h"
#include "gui/shell/richtext.h"
#include "gui/shell/tolvanemessagebox.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelineedit.h"
#include "gui/windowfocuslistener.h"
#include "gui/windowhints.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <algorithm>
#include <vector>

namespace {

QString text_of(const char* key)
{
    return QString::fromStdString(internationalizationmanager::get_instance()->get_translation_for(key));
}

} // namespace

ChangePasswordModal::ChangePasswordModal(configurationmanager* config_manager, QWidget* parent,
                                         sign_in_runner sign_in)
    : QDialog(parent), config_manager_(config_manager), sign_in_(std::move(sign_in))
{
    setObjectName(QStringLiteral("ChangePasswordModal"));
    resize(441, 200);
    windowhints::set_product_title(this);
    // Together with the frameless flag this makes the 10 pixel margin around panel_ see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(385, 205);

    const QFont& big = fontmanager::get_instance()->getBig1Font();
    const QFont& alternate = fontmanager::get_instance()->getAlternateFont();

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("MessageBoxTransparentBlackBackground"));
    // Taken from the size set just above: 385 x 205 gives a panel of 365 x 185. The buttons are
    // placed from the panel's size, so it must be known before them.
    panel_->setGeometry(10, 10, width() - 20, height() - 20);

    title_ = new QLabel(panel_);
    title_->setObjectName(QStringLiteral("MessageBoxTitle"));
    title_->setGeometry(10, 5, 251, 20);
    title_->setFont(big);
    const QString title = text_of("TV_GUI_CHANGE_PASSWORD_MODAL_TITLE");
    QtMiscMethods::adapt_container_for_text_height(title, *title_, 0);
    title_->setText(title);

    icon_ = new QLabel(panel_);
    icon_->setObjectName(QStringLiteral("MessageBoxIcon"));
    icon_->setGeometry(10, 45, 75, 62);
    icon_->setPixmap(QPixmap(QStringLiteral(":/information-icon.png")));

    message_ = new QLabel(panel_);
    message_->setObjectName(QStringLiteral("MessageBoxText"));
    message_->setGeometry(90, 35, 265, 55);
    message_->setFont(alternate);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text: the platform's host is shown as it is, never as markup.
    message_->setTextFormat(Qt::PlainText);
    // Without a configuration manager the host is empty and the two halves of the sentence simply
    // meet.
    const std::string host =
        config_manager_ != nullptr ? config_manager_->get_config().apiHost : std::string();
    message_->setText(text_of("TV_GUI_CHANGE_PASSWORD_MODAL_TEXT") + QString::fromStdString(host) +
                      text_of("TV_GUI_CHANGE_PASSWORD_MODAL_TEXT2"));

    // 35 + 55 + 30 puts the field's line at 120, for a message of its planned height; the
    // correction further down moves it if the message grows.
    const int field_y = message_->y() + message_->height() + 30;
    field_label_ = new QLabel(panel_);
    field_label_->setObjectName(QStringLiteral("MessageBoxText"));
    field_label_->setGeometry(90, field_y, 93, 20);
    field_label_->setFont(alternate);
    const QString field_text = text_of("TV_GUI_PASSWORD_FORM");
    QtMiscMethods::adapt_container_for_text_width(field_text, *field_label_, 5);
    field_label_->setText(field_text);

    password_ = new TolvaneLineEdit(panel_);
    password_->setGeometry(field_label_->x() + 110, field_y, 113, 20);
    password_->setFont(alternate);
    password_->setEchoMode(QLineEdit::Password);

    accept_ =
        new TolvaneButton(panel_, QStringLiteral("MessageBoxAcceptButton"), QStringLiteral(":/check-ico.png"),
                          QSize(97, 22), QSize(97, 22), true, TolvaneButton::ImageLeft);
    accept_->setText(text_of("TV_GUI_ACCEPT_BUTTON"), true);
    accept_->move(panel_->width() - accept_->width() - 10, panel_->height() - accept_->height() - 10);
    // The field starts empty, so there is nothing to accept yet; onTextChanged() enables the
    // button.
    accept_->setEnabled(false);

    change_user_ = new TolvaneButton(panel_, QStringLiteral("MessageBoxCancelButton"),
                                     QStringLiteral(":/change-user-icon.png"), QSize(185, 22), QSize(185, 22),
                                     true, TolvaneButton::ImageLeft);
    change_user_->setText(text_of("TV_GUI_CHANGE_PASSWORD_MODAL_CHG_USER"), true);
    change_user_->move(10, accept_->y());

    // The font sizes must be settled before the heights below are measured, since the size hints
    // and the wrapped height depend on them.
    std::vector<QWidget*> unified{message_, field_label_, password_};
    QtMiscMethods::unify_font_size(unified);
    // The field's line as tall as its font; the message takes the lines it
    // needs, and what is below it moves down.
    for (QWidget* line : std::vector<QWidget*>{field_label_, password_})
        line->setFixedHeight(std::max(line->height(), line->minimumSizeHint().height()));
    // How much the wrapped text exceeds the label, never negative, so a short message shrinks
    // nothing. A text that needs 80 pixels in a label of 55 gives 25: the dialog goes from 205 to
    // 230, the panel from 185 to 210, and the four widgets below move down by 25.
    const int grown = std::max(0, message_->heightForWidth(message_->width()) - message_->height());
    if (grown > 0) {
        message_->setFixedHeight(message_->height() + grown);
        resize(width(), height() + grown);
        panel_->resize(panel_->width(), panel_->height() + grown);
        for (QWidget* below : std::vector<QWidget*>{field_label_, password_, accept_, change_user_})
            below->move(below->x(), below->y() + grown);
    }

    connect(accept_, &TolvaneButton::clicked, this, &ChangePasswordModal::validate_clicked);
    // Return in the field takes the same path as the button, so validate_clicked() has to make its
    // own checks.
    connect(password_, &QLineEdit::returnPressed, this, &ChangePasswordModal::validate_clicked);
    connect(change_user_, &TolvaneButton::clicked, this, &ChangePasswordModal::change_user_clicked);
    connect(password_, &QLineEdit::textChanged, this, &ChangePasswordModal::onTextChanged);
    password_->setFocus();
}

// The panel is a child of the dialog and goes with it; the configuration manager is only borrowed
// and is not deleted here.
ChangePasswordModal::~ChangePasswordModal() = default;

int ChangePasswordModal::exec()
{
    return exec(false);
}

// The focus listener is stopped while the dialog is open and started again afterwards, whatever
// its state was before. A caller that wants it left untouched passes true.
int ChangePasswordModal::exec(bool keep_focus_listener)
{
    if (!keep_focus_listener)
        windowfocuslistener::get_instance()->stop_listening();
    password_->setFocus();
    const int result = QDialog::exec();
    if (!keep_focus_listener)
        windowfocuslistener::get_instance()->start_listening();
    return result;
}

// A null pointer means that the caller does not want that value.
void ChangePasswordModal::get_choice(bool* password_validated, std::string* new_password,
                                     bool* user_change_asked) const
{
    if (password_validated != nullptr)
        *password_validated = password_validated_;
    if (new_password != nullptr)
        *new_password = new_password_;
    if (user_change_asked != nullptr)
        *user_change_asked = user_change_asked_;
}

void ChangePasswordModal::onTextChanged(const QString& text)
{
    const bool empty = text.toStdString().empty();
    if (empty && accept_->isEnabled())
        accept_->setEnabled(false);
    else if (!empty && !accept_->isEnabled())
        accept_->setEnabled(true);
}

void ChangePasswordModal::validate_clicked()
{
    // Return reaches this slot even when the button is disabled, so the button's state is tested
    // as well as the text.
    if (password_->text().isEmpty() || !accept_->isEnabled())
        return;
    password_validated_ = true;
    new_password_ = password_->text().toStdString();
    // The platform signs users in through its own page: the answer is yes
    // only once that sign-in stored new tokens, else the engine would ask
    // again at once.
    accept_->setEnabled(false);
    // An empty runner counts as a failed sign-in. The runner takes no argument: the typed password
    // is kept for get_choice() and not handed to it.
    const bool signed_in = sign_in_ && sign_in_();
    // Worked out from the text again, because the field may have changed if the runner let events
    // through.
    accept_->setEnabled(!password_->text().isEmpty());
    if (signed_in) {
        accept();
        return;
    }
    logger::warning_log("[GUI] Reconnexion refusee ou interrompue : le dialogue reste ouvert");
    TolvaneMessageBox failed(text_of("TV_GUI_CONFLOCK_ACCOUNT_ERROR").toStdString(),
                             richtext::from_plain(text_of("TV_GUI_CONNECTION_ERROR")).toStdString(), true,
                             this, 400, 0, "");
    failed.exec();
}

void ChangePasswordModal::change_user_clicked()
{
    TolvaneMessageBox confirm(text_of("TV_GUI_WARNING_TITLE").toStdString(),
                              richtext::from_plain(text_of("TV_GUI_RESET_CONFIG_MSG")).toStdString(), false,
                              this, 500, 0, "");
    if (confirm.exec() == 0)
        return;
    // Set once the user has confirmed; a refused confirmation returns above with nothing changed.
    user_change_asked_ = true;
    // Stored before the quit request, so that the mark is in place when the program starts to
    // close.
    databasesynchronisation::get_instance()->set_property("disconnectmode", "true");
    QCoreApplication::quit();
    // quit() returns to its caller, so this line still runs and gives the dialog a rejected
    // result.
    reject();
}
