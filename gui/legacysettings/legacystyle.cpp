/*
 * Builds the text of the settings window's style sheet. window_sheet() registers the application's
 * resources, reads the base sheet from the configured path or the built-in one, and appends the
 * rules held here. That order gives these rules the last word where a base rule is equally
 * specific. They select widgets by object name, class name and dynamic property, so they depend on
 * strings that the widgets set at run time.
 */
#include "gui/legacysettings/legacystyle.h"

#include "gui/stylesheetdialog.h"
#include "resources/resources_init.h"

#include <QFile>

namespace legacystyle {

namespace {

// Selectors such as [InputError="true"] read a dynamic property, which Qt does not evaluate again
// by itself when the property changes: the widget has to be repolished. The newline that opens the
// text keeps the first rule off the last line of the base sheet. A closing parenthesis directly
// followed by a double quote would end the raw literal.
const char* const window_rules = R"(
#TransparentBlackBackground { background-color: rgba(0, 0, 0, 60); border-radius: 6px; }
#MainContainer { background-color: #FFFFFF; }
#RedSeparator { background-color: #D73F3F; }
#PinkSeparator { background-color: #F4C6C6; }
#HeaderBlock, #TolvaneConnectionHeader { background-color: #FFFFFF; }
#lConnectionStateText[Connectionstate="connected"] { color: #5A9E2F; }
#lConnectionStateText[Connectionstate="disconnected"] { color: #D73F3F; }
#TolvaneTabMenuItem[TolvaneTabMenuItem="active"] { background-color: #FFFFFF; }
#TolvaneTabMenuItem[TolvaneTabMenuItem="normal"] { background-color: #F2F2F2; }
#TolvaneTabMenuItem[TolvaneTabMenuItem="disabled"] { background-color: #F2F2F2; }
#TolvaneTabMenuItemRedSeparator[TolvaneTabMenuItem="active"] { background-color: #D73F3F; }
#TolvaneTabMenuItemPinkSeparator[TolvaneTabMenuItem="active"] { background-color: #F4C6C6; }
#lTolvaneTabMenuItemText[TolvaneTabMenuItem="active"] { color: #D73F3F; }
#lTolvaneTabMenuItemText[TolvaneTabMenuItem="normal"] { color: #404040; }
#lTolvaneTabMenuItemText[TolvaneTabMenuItem="disabled"] { color: #A0A0A0; }
GeneralTabSettings, ServiceTabSettings { background-color: #FFFFFF; }
BandwidthTabSettings, ProxyTabSettings, LanSyncTabSettings { background-color: #FFFFFF; }
QLineEdit[InputError="true"] { border: 1px solid #D73F3F; }
#lLanSyncExposure { color: #A05A00; }
#bShowOptions, #bProxyText { border: none; text-align: left; color: #404040; }
#CpmTransparentBlackBackground { background-color: rgba(0, 0, 0, 60); border-radius: 6px; }
#CpmContainer, #CpmBackground { background-color: #FFFFFF; }
#CpmAcceptButton { background-color: #5A9E2F; }
#CpmCancelButton { background-color: #D73F3F; }
#CpmAcceptButton QLabel, #CpmCancelButton QLabel { background: transparent; }
GeneralTabSettings QCheckBox { color: #404040; }
#bBackHomeText { color: #404040; border: none; text-align: left; }
#bLocalFolder, #bRemoteFolder { background-image: url(:/icons/task-choose-folder); background-repeat: no-repeat; background-position: center; }
#bDelete { background-image: url(:/icons/task-delete); background-repeat: no-repeat; background-position: center; }
#ChooseRemoteFolderModalTransparentBlackBackground { background-color: rgba(0, 0, 0, 60); border-radius: 6px; }
#ChooseRemoteFolderModalContainer { background-color: #FFFFFF; }
#ChooseRemoteFolderModalAcceptButton { background-color: #5A9E2F; border-radius: 3px; }
#ChooseRemoteFolderModalAcceptButton:disabled { background-color: #B9D6A5; }
#ChooseRemoteFolderModalCancelButton { background-color: #D73F3F; border-radius: 3px; }
#ChooseRemoteFolderModalCancelButton:disabled { background-color: #EBAAAA; }
#lChooseRemoteFolderModalTitle, #lChooseRemoteFolderModalAddButtonText { color: #404040; }
#ChooseRemoteFolderModalAcceptButton QLabel, #ChooseRemoteFolderModalCancelButton QLabel { background: transparent; }
#bResetConfig, #bQuitTolvane { background-color: #58595B; border-radius: 3px; }
#bResetConfig QLabel, #bQuitTolvane QLabel { background: transparent; color: #FFFFFF; }
)";

} // namespace

QString window_sheet()
{
    // Comes before the file is opened: a path that begins with ":/" is found only once the
    // resources are registered.
    init_ruved_resources();
    QFile file(StyleSheetDialog::styleSheetPath().isEmpty() ? QStringLiteral(":/style/global_mac")
                                                            : StyleSheetDialog::styleSheetPath());
    QString sheet;
    // A sheet that cannot be opened leaves the text empty, and the window then gets the rules
    // above alone.
    if (file.open(QIODevice::ReadOnly))
        sheet = QString::fromUtf8(file.readAll());
    // The rules are decoded as Latin-1, so they have to stay plain ASCII; the base sheet may hold
    // UTF-8.
    return sheet + QString::fromLatin1(window_rules);
}

} // namespace legacystyle
