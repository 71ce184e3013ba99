/*
 * Lays out the greeting, a picture beside a title with a text below, and withdraws the way back
 * when the page is entered. The page stores nothing in the configuration.
 */
#include "gui/wizard/wizardwelcomepage.h"

#include "gui/fontmanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/qtmiscmethods.h"

#include <QLabel>
#include <QPixmap>

WizardWelcomePage::WizardWelcomePage(wizardconfig& config, QWidget* parent)
    : TolvaneWizardPage(config, parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WizardWelcomePage"));
    resize(460, 215);
    setWindowTitle(QStringLiteral("WizardWelcomePage"));
    gears = new QLabel(this);
    gears->setObjectName(QStringLiteral("WizardWelcomeGears"));
    gears->setGeometry(10, 25, 83, 51);
    gears->setPixmap(QPixmap(QStringLiteral(":/gears.png")));

    title_label = new QLabel(this);
    title_label->setObjectName(QStringLiteral("lWelcomeTitle"));
    title_label->setGeometry(110, 20, 311, 80);
    title_label->setFont(fontmanager::get_instance()->getBig1Font());
    title_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title_label->setWordWrap(true);

    text_label = new QLabel(this);
    text_label->setObjectName(QStringLiteral("lWelcomeText"));
    text_label->setGeometry(10, 115, 441, 91);
    text_label->setFont(fontmanager::get_instance()->getNormalFont());
    text_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_label->setWordWrap(true);

    // The title is fitted to twice its label's width, 2 x 311 = 622 pixels, which allows for the
    // second line.
    const QString title = legacytext::text("TV_GUI_WIZARD_WELCOME_TITLE");
    // The title wraps onto two lines.
    QtMiscMethods::adapt_container_for_text_width(title, title_label->width() * 2, *title_label, 5);
    title_label->setText(title);
    text_label->setText(legacytext::text("TV_GUI_WIZARD_WELCOME_TEXT"));
    // These properties are what the style sheet's TextColor selectors match.
    title_label->setProperty("TextColor", QStringLiteral("red"));
    text_label->setProperty("TextColor", QStringLiteral("grey"));
}

// The first page has no step before it. The signal is sent here because nothing can be connected
// to the page yet while its constructor runs.
void WizardWelcomePage::init()
{
    emit setPrevStepState(false, false);
}
