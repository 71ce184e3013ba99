#pragma once

#include <QWidget>

class ActivityTabMenu;
class ErrorsTab;
class GuiUpdater;
class RecentsTab;
class TransfersTab;

// The activity view: the tab menu with the transfers, recent transfers and
// errors pages, fed by the GUI updater's signals.
class ActivityView : public QWidget
{
    Q_OBJECT
public:
    explicit ActivityView(QWidget* parent = nullptr, QObject* main_window = nullptr);
    ~ActivityView() override;

    // Connects the updater's transfer, recent-transfer and error signals to
    // the lists (queued: the lists live on this thread).
    void follow(GuiUpdater* updater);

    ActivityTabMenu* menu() const { return menu_; }
    TransfersTab* transfers() const { return transfers_; }
    RecentsTab* recents() const { return recents_; }
    ErrorsTab* errors() const { return errors_; }

private:
    ActivityTabMenu* menu_ = nullptr;
    TransfersTab* transfers_ = nullptr;
    RecentsTab* recents_ = nullptr;
    ErrorsTab* errors_ = nullptr;
};
