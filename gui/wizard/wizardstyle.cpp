/*
 * Builds the wizard's style sheet by adding its own rules to the settings window's sheet.
 */
#include "gui/wizard/wizardstyle.h"

#include "gui/legacysettings/legacystyle.h"

namespace wizardstyle {

namespace {

// The rules match object names and dynamic properties such as TextColor, so a renamed widget or
// property value loses its colours without any error.
const char* const wizard_rules = R"(
#WizardTransparentBlackBackground { background-color: rgba(0, 0, 0, 60); border-radius: 6px; }
#WizardMainContainer, #WizardContentBlock, #WizardHeaderBlock { background-color: #FFFFFF; }
#WizardTitleBlock, #WizardBreadcrumbContainer { background-color: #F7F7F7; }
#WizardArrowSeparator, #WizardRedSeparator { background-color: #D73F3F; }
#WizardPinkSeparator { background-color: #F4C6C6; }
#lWizardTitle { color: #404040; }
#lWizardStepTitle[TolvaneWizardStepTitle="active"] { color: #D73F3F; }
#lWizardStepTitle[TolvaneWizardStepTitle="normal"] { color: #808080; }
QLabel[TextColor="red"], QCheckBox[TextColor="red"] { color: #D73F3F; }
QLabel[TextColor="grey"], QCheckBox[TextColor="grey"], QRadioButton[TextColor="grey"] { color: #606060; }
)";

} // namespace

QString window_sheet()
{
    // The wizard's rules come last and so win over equally specific ones before them.
    return legacystyle::window_sheet() + QString::fromLatin1(wizard_rules);
}

} // namespace wizardstyle
