#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QRadioButton;

// Asks how the first synchronisation treats a local folder and a platform
// folder that both hold data. getChoice(): 0 none (cancelled or closed),
// 1 merge, 2 the platform wins, 3 the computer wins, 4 import, 5 export
// (the last two only in super-user mode).
class SyncDirectionDialog : public QDialog
{
    Q_OBJECT
public:
    // super_user: the program's super-user mode, in which the import and
    // export options show.
    SyncDirectionDialog(const std::string& local_folder, QWidget* parent, bool repair, bool super_user);
    ~SyncDirectionDialog() override;

    int getChoice() const { return choice_; }

    QRadioButton* platform_option() const { return remote_; }
    QRadioButton* computer_option() const { return local_; }
    QRadioButton* merge_option() const { return merge_; }
    QRadioButton* import_option() const { return import_; }
    QRadioButton* export_option() const { return export_; }
    QPushButton* accept_button() const { return accept_; }
    QPushButton* cancel_button() const { return cancel_; }
    QLabel* title() const { return title_; }

public slots:
    void validate();
    void remoteClicked();
    void localClicked();
    void biClicked();
    void importClicked();
    void exportClicked();

private:
    void check_only(QRadioButton* chosen);

    QRadioButton* remote_ = nullptr;
    QRadioButton* local_ = nullptr;
    QRadioButton* merge_ = nullptr;
    QRadioButton* import_ = nullptr;
    QRadioButton* export_ = nullptr;
    QPushButton* accept_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* title_ = nullptr;
    int choice_ = 0;
};
