/*
 * Puts together the popup's shell, its main menu page and the page's controller, then brings that
 * page to the front.
 */
#include "gui/tray/mainwindowcontroller.h"

#include "gui/tray/mainmenucontroller.h"
#include "gui/tray/mainmenuwidget.h"
#include "gui/tray/mainwindowwidget.h"

MainWindowController::MainWindowController(QWidget* parent)
    : MainWindowController(new MainWindowWidget(parent), parent)
{
}

MainWindowController::MainWindowController(MainWindowWidget* widget) : MainWindowController(widget, nullptr)
{
}

MainWindowController::MainWindowController(MainWindowWidget* widget, QObject* parent)
    : WidgetController(widget, parent)
{
    init(widget);
}

MainMenuController* MainWindowController::mainMenuController() const
{
    return mainMenuController_;
}

MainMenuWidget* MainWindowController::mainMenu() const
{
    return mainMenu_;
}

void MainWindowController::init(MainWindowWidget* widget)
{
    // With a live controller nothing is built again and the call just shows the page. A page that
    // outlived its controller is reused under a new one, and addPage() ignores the id it already
    // knows.
    if (mainMenuController_.isNull()) {
        if (mainMenu_.isNull())
            mainMenu_ = new MainMenuWidget(widget);
        mainMenuController_ = new MainMenuController(mainMenu_);
        // The page's controller ends with its page.
        connect(mainMenuController_, &WidgetController::widgetDestroyed, mainMenuController_,
                &QObject::deleteLater);
        widget->addPage(MAIN_MENU_PAGE, mainMenu_);
    }
    widget->setCurrentPage(MAIN_MENU_PAGE);
}
