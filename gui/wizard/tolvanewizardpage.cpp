/*
 * Gives a wizard page a default object name and a size.
 */
#include "gui/wizard/tolvanewizardpage.h"

TolvaneWizardPage::TolvaneWizardPage(wizardconfig&, QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TolvaneWizardPage"));
    resize(400, 180);
}
