#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

class MainWindowController;
class QAction;
class QMenu;

// The program's permanent presence in the panel: a click opens the main
// window as a popup at the pointer; the icon, tooltip and menu follow the
// connection and sync state the GUI updater reports.
class TrayIcon : public QSystemTrayIcon
{
    Q_OBJECT
public:
    enum class Status
    {
        Connected,
        Synchronising,
        Disconnected,
        Paused,
        NoTask,
        Error
    };

    static TrayIcon* getInstance();
    static void display();
    static void refresh();
    // The icon when it exists, else null (never creates it).
    static TrayIcon* existing();
    // Ends the icon (tests and exit).
    static void destroy();
    // "Brindlecove Ruved 2.1.25.0": the tooltip's first line.
    static void setProductText(const QString& text);

    ~TrayIcon() override;

    Status status() const { return status_; }
    MainWindowController* currentController() const;
    QAction* statusAction() const { return statusAction_; }
    QAction* pauseAction() const { return pauseAction_; }

    // The icon drawn for a status: the logo with the state's badge.
    static QIcon iconFor(Status status);

signals:
    void visibilityChanged(bool visible);

public slots:
    void onClicked(QSystemTrayIcon::ActivationReason reason);
    void openMainWindow();
    void openContextMenu();
    void openFolder();

    void setStatus(TrayIcon::Status status);
    void setStatusText(const QString& text);

private:
    TrayIcon();
    void newController();
    void openCurrent();
    void updateToolTip();

    QPointer<MainWindowController> controller_;
    std::unique_ptr<QMenu> menu_;
    QAction* statusAction_ = nullptr;
    QAction* pauseAction_ = nullptr;
    Status status_ = Status::Connected;
    QString statusText_;
};
