/*
 * Builds the service page and starts the external installer with "uninstall" when the user asks
 * for it. The constructor lays out the text and both buttons and works out the installer's path
 * from the application's directory. A click on the uninstall button passes the configuration lock
 * first, then starts the program, and ends in init_content(), which hides both buttons.
 */
#include "gui/legacysettings/servicetabsettings.h"

#include "gui/legacysettings/configurationlock.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/tolvanebutton.h"
#include "storage/configurationmanager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>

using legacytext::text;

namespace {

TolvaneButton* service_button(QWidget* parent, const char* name, const char* key)
{
    auto* button = new TolvaneButton(parent, QString::fromLatin1(name), QStringLiteral(":/check-ico.png"),
                                     QSize(), QSize(260, 20), false, TolvaneButton::disposition(0));
    button->setText(text(key), true);
    button->force_size();
    return button;
}

} // namespace

ServiceTabSettings::ServiceTabSettings(QWidget* parent) : TolvaneTabMenuContainer(parent)
{
    setObjectName(QStringLiteral("ServiceTabSettings"));
    resize(280, 325);
    setWindowTitle(QStringLiteral("ServiceTabSettings"));
    service_text_label = new QLabel(text("TV_GUI_SERVICE_DESC"), this);
    service_text_label->setObjectName(QStringLiteral("lServiceText"));
    service_text_label->setGeometry(10, 10, 260, 71);
    service_text_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    service_text_label->setWordWrap(true);
    install_button = service_button(this, "bInstallService", "TV_GUI_SERVICE_INSTALL");
    uninstall_button = service_button(this, "bUninstallService", "TV_GUI_SERVICE_UNINSTALL");

    auto* strip = new QWidget(this);
    // QRect::bottom() is the last row inside the label, hence the extra 1. The label starts at 10
    // and is 71 high, so bottom() gives 80, the next free row is 81, and the gap of 10 puts the
    // strip at 91. Both buttons must exist by now, because the taller one sets the strip's height.
    strip->setGeometry(0, service_text_label->geometry().bottom() + 1 + 10, width(),
                       std::max(install_button->height(), uninstall_button->height()));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding a button to the layout makes the strip its parent, so its position now follows the
    // strip and not the page.
    layout->addWidget(install_button, 0, Qt::AlignHCenter);
    layout->addWidget(uninstall_button, 0, Qt::AlignHCenter);
    strip->setContentsMargins(0, 0, 5, 0);

    // No ".exe" here: the installer is a program of this platform.
    installer_path =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/BCServiceInstaller")).toStdString();
    connect(install_button, &TolvaneButton::clicked, this, &ServiceTabSettings::install_button_clicked);
    connect(uninstall_button, &TolvaneButton::clicked, this, &ServiceTabSettings::uninstall_button_clicked);
}

void ServiceTabSettings::init_content()
{
    install_button->hide();
    uninstall_button->hide();
    repaint();
}

bool ServiceTabSettings::uninstall_button_clicked()
{
    // A locked configuration keeps the service mode unless an administrator
    // says otherwise.
    const userconfig config = configurationmanager::get_instance()->get_config();
    bool started = false;
    // The settings record is built from the stored configuration itself, so the lock is asked
    // about a state without edits.
    if (brinx::config::handle_configuration_lock(config, generalsettings(config))) {
        const QString program = QString::fromStdString(installer_path);
        const QFileInfo file(program);
        // The file checks come first, so a missing or non-executable installer yields false
        // without a start attempt. True means the process was started; it runs detached, and its
        // own outcome is not known here.
        started = file.isFile() && file.isExecutable() &&
                  QProcess::startDetached(program, {QStringLiteral("uninstall")});
    }
    // Reached after a refusal or a failed start as well, so the buttons go in those cases too.
    init_content();
    return started;
}
