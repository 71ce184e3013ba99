#pragma once

#include "gui/tray/mainmenustatus.h"
#include "gui/widgetcontroller.h"

#include <QTimer>

class MainMenuWidget;

// Drives the main menu page: the user line, the actions, the transfer list
// fed by the broadcaster and the status line re-evaluated every 500 ms.
class MainMenuController : public WidgetController
{
    Q_OBJECT
public:
    static constexpr int REFRESH_MS = 500;

    explicit MainMenuController(QWidget* parent);
    explicit MainMenuController(MainMenuWidget* widget,
                                mainmenu_status_sources sources = mainmenu_status_sources::program());

    void init(MainMenuWidget* widget);
    void updateStatusText();
    bool refreshPending() const { return refresh_.isActive(); }

    // The display name: first and last name, trimmed.
    static QString displayName(const QString& first, const QString& last);
    // The knowledge-base page of the support site.
    static QUrl helpUrl();

signals:
    void stateChanged(const QString& icon, const QString& text);

public slots:
    void openFolder(const QString& path);
    void openRootFolder();
    void openSettings();
    void togglePause();

private:
    MainMenuController(MainMenuWidget* widget, QObject* parent, mainmenu_status_sources sources);

    mainmenu_status_sources sources_;
    QTimer refresh_;
};
