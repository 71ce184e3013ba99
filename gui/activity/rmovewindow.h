#pragma once

#include <QDialog>
#include <list>
#include <string>

class QLabel;
class QPushButton;
class GuiUpdater;

// Tells the user that a folder cannot be moved for lack of rights.
class RMoveWindow : public QDialog
{
    Q_OBJECT
public:
    RMoveWindow(int task_id, const std::list<std::string>& paths, QWidget* parent);
    ~RMoveWindow() override;

    QLabel* message() const { return message_; }
    QPushButton* ok_button() const { return ok_; }

private:
    QLabel* message_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The engine's warning that the platform refused a folder move, shown as the
// move-denied dialog: one dialog at a time, the refusals that come while it
// is open are logged only. Callable from any thread.
namespace move_denied {

void warn(const std::string& path);
// The updater's move-refused requests open the same dialog.
void follow(GuiUpdater* updater);
// The dialog shown now, if any (GUI thread).
RMoveWindow* shown();

} // namespace move_denied
