/*
 * Shows the closing text and records whether the sync folder is to be opened. Next stores the
 * check box's state in wizardconfig, where apply_config() reads it. If applying fails,
 * show_failure() displays the reason on this page, and the next init() removes it.
 */
#include "gui/wizard/wizardgoodbyepage.h"

#include "gui/fakestyle.h"
#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/qtmiscmethods.h"
#include "gui/wizard/wizardconfig.h"

#include <QCheckBox>
#include <QLabel>
#include <QStyle>

WizardGoodbyePage::WizardGoodbyePage(wizardconfig& config, QWidget* parent)
    : TolvaneWizardPage(config, parent), config(config)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WizardGoodbyePage"));
    resize(460, 215);
    setWindowTitle(QStringLiteral("WizardGoodbyePage"));

    goodbye_text = new QLabel(this);
    goodbye_text->setObjectName(QStringLiteral("lGoodbyeText"));
    goodbye_text->setGeometry(10, 10, 441, 81);
    goodbye_text->setFont(fontmanager::get_instance()->getNormalFont());
    goodbye_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    goodbye_text->setWordWrap(true);

    launch_sync_dir = new QCheckBox(this);
    launch_sync_dir->setObjectName(QStringLiteral("cbLaunchSyncDir"));
    launch_sync_dir->setGeometry(15, 91, 270, 31);
    launch_sync_dir->setFont(fontmanager::get_instance()->getNormalFont());
    launch_sync_dir->setFocusPolicy(Qt::TabFocus);
    launch_sync_dir->setChecked(true);
    check_style = std::make_unique<FakeStyle>();
    // QWidget::setStyle() does not take ownership, so the page itself keeps the style alive in
    // check_style.
    launch_sync_dir->setStyle(check_style.get());

    // Only shown when the configuration could not be written.
    failure_text = new QLabel(this);
    failure_text->setObjectName(QStringLiteral("lApplyError"));
    failure_text->setGeometry(10, 125, 441, 60);
    failure_text->setFont(fontmanager::get_instance()->getTiny1Font());
    failure_text->setWordWrap(true);
    // The message may hold a folder path; as plain text, characters such as < are shown as they
    // are.
    failure_text->setTextFormat(Qt::PlainText);
    failure_text->setProperty("TextColor", QStringLiteral("red"));
    failure_text->hide();

    // The text is fitted to one and a half times the label's width, 441 + 220 = 661 pixels, since
    // it wraps onto further lines.
    const QString goodbye = legacytext::text("TV_GUI_WIZARD_GOODBYE_MSG");
    QtMiscMethods::adapt_container_for_text_width(goodbye, goodbye_text->width() + goodbye_text->width() / 2,
                                                  *goodbye_text, 5);
    goodbye_text->setText(goodbye);
    const QString launch = legacytext::text("TV_GUI_WIZARD_LAUNCH_SYNC_DIR");
    QtMiscMethods::adapt_container_for_text_width(launch, *launch_sync_dir, 5);
    launch_sync_dir->setText(launch);
    std::vector<QWidget*> texts{launch_sync_dir, goodbye_text};
    QtMiscMethods::unify_font_size(texts);
    goodbye_text->setProperty("TextColor", QStringLiteral("grey"));
    launch_sync_dir->setProperty("TextColor", QStringLiteral("grey"));
}

// The members, check_style among them, are destroyed before the QWidget base deletes its children.
// Deleting the box first avoids that order, and it leaves the parent's child list, so it is not
// deleted twice.
WizardGoodbyePage::~WizardGoodbyePage()
{
    // The check box must not outlive its style while it is destroyed.
    delete launch_sync_dir;
}

void WizardGoodbyePage::init()
{
    // Clears the message of an earlier attempt, which would otherwise still be there on a new
    // visit.
    failure_text->clear();
    failure_text->hide();
}

bool WizardGoodbyePage::next_step_clicked()
{
    // Stored before returning, so that the choice is in place when the configuration is applied.
    config.set_open_folder(launch_sync_dir->checkState() == Qt::Checked);
    return true;
}

void WizardGoodbyePage::show_failure(const QString& text)
{
    failure_text->setText(text);
    failure_text->show();
}
