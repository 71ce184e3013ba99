/*
 * Builds a frameless login dialog and, when its button is clicked, runs validate. That method
 * makes a separate trial configuration from the current connection settings and the typed login,
 * and passes it to the connector. A failure shows a message and leaves the dialog open with the
 * stored settings untouched. A success writes the main settings, saves them, removes the
 * disconnect property and closes the dialog; connectionDone then tells the caller which way it
 * ended.
 */
#include "gui/shell/loginpasswordrequestwindow.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "api/apimanager.h"
#include "gui/fontmanager.h"
#include "gui/shell/richtext.h"
#include "gui/shell/tolvanemessagebox.h"
#include "gui/windowhints.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QString key_text(const char* key)
{
    return QString::fromStdString(internationalizationmanager::get_instance()->get_translation_for(key));
}

// The width of the window's column of texts and fields.
constexpr int column_width = 290;

QLabel* white_label(QWidget* parent, const QString& rich, const char* sheet)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setText(rich);
    label->setStyleSheet(QString::fromLatin1(sheet));
    label->setFont(fontmanager::get_instance()->getAlternateFont());
    return label;
}

} // namespace

LoginPasswordRequestWindow::connector LoginPasswordRequestWindow::program_connector()
{
    // The manager is looked up when the connector runs, not when it is made, so building the
    // window with this default opens no connection.
    return [](const userconfig& trial) { return apimanager::get_instance()->connect(trial, false); };
}

LoginPasswordRequestWindow::LoginPasswordRequestWindow(QWidget* parent, connector connect)
    : QDialog(parent), connect_(std::move(connect))
{
    resize(310, 250);
    windowhints::set_product_title(this);
    setStyleSheet(QStringLiteral("QDialog { background-color: #252525; }"));
    setWindowOpacity(0.95);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog);

    // The host in italics on its own line, shortened in the middle when longer than the column.
    QFont italic = fontmanager::get_instance()->getAlternateFont();
    italic.setItalic(true);
    // Measured with the same italic font that the title uses for the host, otherwise the shortened
    // text could still be wider than the column.
    const QString host = QFontMetrics(italic).elidedText(
        QString::fromStdString(configurationmanager::get_instance()->get_config().apiHost), Qt::ElideMiddle,
        column_width);
    // The label renders rich text, so the host is escaped: a character such as < in it must show
    // as itself and not start a tag.
    title_ = white_label(this,
                         "<b>" + key_text("TV_GUI_ACCOUNT_CONNECTION_TITLE_1") + "<br>" +
                             key_text("TV_GUI_ACCOUNT_CONNECTION_TITLE_2") + "</b><br><i>" +
                             richtext::escaped(host.toStdString()) + "</i>",
                         "QLabel {color: white;}");
    login_label_ =
        white_label(this, "<b>" + key_text("TV_GUI_CONFLOCK_USR_MSG") + "</b>", "QLabel {color: white;}");
    login_ = new QLineEdit(this);
    login_->setFixedSize(column_width, 28);
    password_label_ =
        white_label(this, "<b>" + key_text("TV_GUI_CONFLOCK_PSW_MSG") + "</b>", "QLabel { color: white; }");
    password_ = new QLineEdit(this);
    password_->setFixedSize(column_width, 28);
    password_->setEchoMode(QLineEdit::Password);
    accept_ = new QPushButton(key_text("TV_GUI_ACCEPT_BUTTON"), this);
    accept_->setIcon(QIcon(QStringLiteral(":/check-ico.png")));
    accept_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #80C34A; color: #222222;} QPushButton:focus {border:none;}"));
    accept_->setFixedSize(200, 25);
    for (QWidget* widget : std::initializer_list<QWidget*>{login_, password_, accept_})
        widget->setFont(fontmanager::get_instance()->getAlternateFont());

    // One column: each text takes the lines it needs and pushes the rest down.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 15);
    column->setSpacing(4);
    column->addWidget(title_);
    column->addSpacing(10);
    column->addWidget(login_label_);
    column->addWidget(login_);
    column->addSpacing(8);
    column->addWidget(password_label_);
    column->addWidget(password_);
    column->addSpacing(15);
    column->addWidget(accept_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The 20 added pixels are the left and right margins of 10 each, so the window is 310 wide and
    // the column keeps its 290. Change the margins and this sum together.
    const int window_width = column_width + 20;
    // Wrapped texts make the height depend on the width. 250 is the floor: a layout that needs 230
    // gets 250, one that needs 300 gets 300.
    resize(window_width, std::max(250, column->totalHeightForWidth(window_width)));
    QObject::connect(accept_, &QPushButton::clicked, this, &LoginPasswordRequestWindow::validate);
}

void LoginPasswordRequestWindow::validate()
{
    // With either field empty the click has no effect: no trial, no message, and the window stays.
    if (password_->text().isEmpty() || login_->text().isEmpty())
        return;
    // The lower-case form is used for the trial and for the saved settings alike, so both name the
    // same login.
    const std::string login = login_->text().toLower().toStdString();
    configurationmanager* configuration = configurationmanager::get_instance();
    const userconfig current = configuration->get_config();
    // A fresh object rather than a change to the stored configuration, so a failed trial has
    // nothing to restore.
    userconfig trial;
    trial.apiHost = current.apiHost;
    trial.useSsl = current.useSsl;
    trial.port = current.port;
    trial.proxy = current.proxy;
    trial.rightsenabled = current.rightsenabled;
    trial.username = login;
    // The trial must not carry the tokens of the account configured so far, as it is made for
    // another login.
    trial.access_token.clear();
    trial.refresh_token.clear();

    // An empty connector counts as a general failure instead of throwing on the call.
    const int result = connect_ ? connect_(trial) : -1;
    if (result != 0) {
        // Results 1 and 3 have their own texts; any other non-zero value, such as -1 for an empty
        // connector, gets the general one.
        const char* key = result == 1   ? "TV_GUI_CONNECTING_LOGINPASSWORD_ERROR2"
                          : result == 3 ? "TV_GUI_CONNECTION_ERROR_PAYMENT_REQUIRED"
                                        : "TV_GUI_CONNECTION_ERROR";
        TolvaneMessageBox box(key_text("TV_GUI_CONFLOCK_ACCOUNT_ERROR").toStdString(),
                              richtext::from_plain(key_text(key)).toStdString(), true, this, 600, 0, "");
        // Blocks until the message is dismissed; the fields keep their content for another try.
        box.exec();
        return;
    }
    // Read after the trial has succeeded, as the account id it gives is stored next to the new
    // login.
    const accountinfos account = apimanager::get_instance()->get_account();
    configuration->set_main_settings(trial.apiHost, trial.port, trial.useSsl, account.id, login, "", "",
                                     false, filesystem::get_default_log_file_location(), "", trial.proxy,
                                     false, trial.rightsenabled);
    configuration->save_config_file();
    databasesynchronisation::get_instance()->delete_property("disconnectmode");
    // Set before closing, so that a caller looking at connectionDone once the dialog has ended can
    // tell a success from a dismissal.
    connection_done_ = true;
    close();
}
