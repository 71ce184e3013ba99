#pragma once

#include <QListWidget>
#include <QWidget>
#include <list>
#include <string>

class QPushButton;
class RecentsTab;

// One finished download: its name opens the file, "Open folder" shows it in
// the file manager.
class RecentTransfer : public QWidget
{
    Q_OBJECT
public:
    explicit RecentTransfer(const std::string& path, QWidget* parent = nullptr);
    ~RecentTransfer() override;

    const std::string& path() const { return path_; }
    QPushButton* open_folder_button() const { return open_folder_; }
    QPushButton* file_name_button() const { return file_name_; }

public slots:
    void openFolderButtonClicked();
    void openFileButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* open_folder_ = nullptr;
    QPushButton* file_name_ = nullptr;
    std::string path_;
};

// The files the synchronisation downloaded last, newest first; it keeps the
// newest `max_rows` and nothing of the older ones.
class TolvaneRecentsList : public QListWidget
{
    Q_OBJECT
public:
    static constexpr int max_rows = 10;

    explicit TolvaneRecentsList(RecentsTab* page);
    ~TolvaneRecentsList() override;

    void add_recent_transfer(const std::string& path);
    // The paths of one refresh, in order: only the newest max_rows can stay,
    // so only they are built.
    void add_recent_transfers(const std::list<std::string>& paths);
    RecentTransfer* row(int index) const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    RecentsTab* page_;
};
