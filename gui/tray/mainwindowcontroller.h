/*
 * Gives access to the main menu page and its controller, both set up by init(), which the
 * constructors run.
 */
#pragma once

#include "gui/widgetcontroller.h"

#include <QPointer>

class MainMenuController;
class MainMenuWidget;
class MainWindowWidget;

// Builds the popup's shell with its main menu page and controller.
class MainWindowController : public WidgetController
{
    Q_OBJECT
public:
    static constexpr int MAIN_MENU_PAGE = 0;

    explicit MainWindowController(QWidget* parent);
    explicit MainWindowController(MainWindowWidget* widget);

    void init(MainWindowWidget* widget);
    MainMenuController* mainMenuController() const;
    MainMenuWidget* mainMenu() const;

private:
    MainWindowController(MainWindowWidget* widget, QObject* parent);

    // QPointer turns null when its object is destroyed elsewhere, so the getters can return null.
    QPointer<MainMenuController> mainMenuController_;
    QPointer<MainMenuWidget> mainMenu_;
};
