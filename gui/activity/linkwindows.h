#pragma once

#include "gui/activity/legacylinkwindow.h"

class QCheckBox;
class QIntValidator;

// The first-generation download-link window for local files of a task.
class DlinkWindow : public LegacyLinkWindow
{
    Q_OBJECT
public:
    DlinkWindow(QWidget* parent, int task_id, std::list<std::string>& local_paths,
                const std::string& platform_url);
    DlinkWindow(QWidget* parent, const std::string& platform_url, legacy_link_operations operations);
    ~DlinkWindow() override;

    // The platform work of the program: the link made from the files; the
    // platform client can neither change nor delete such a link.
    static legacy_link_operations program_operations(int task_id, std::list<std::string> local_paths);

    QLineEdit* password_field() const { return password_; }
    QPushButton* password_show_button() const { return show_password_; }

public slots:
    void password_button_clicked();

protected:
    void load_link() override;
    void capture_options(legacy_link_options& options) const override;
    QUrl mail_url() const override;
    std::string address_of(const legacy_link_record& first) const override;

private:
    void build();

    QLineEdit* password_ = nullptr;
    QPushButton* show_password_ = nullptr;
    QPushButton* generate_password_ = nullptr;
    QLineEdit* downloads_ = nullptr;
    QCheckBox* force_download_ = nullptr;
    QCheckBox* acknowledgment_ = nullptr;
    QCheckBox* last_version_ = nullptr;
    QWidget* files_ = nullptr;
};

// The first-generation upload-link window for a local folder of a task.
class ulink_window : public LegacyLinkWindow
{
    Q_OBJECT
public:
    ulink_window(QWidget* parent, int task_id, const std::string& local_folder,
                 const std::string& platform_url);
    ulink_window(QWidget* parent, const std::string& local_folder, const std::string& platform_url,
                 legacy_link_operations operations);
    ~ulink_window() override;

    // The platform work of the program: the deposit link of the folder,
    // changed and deleted on the platform; after a failed creation the
    // folder's write right is asked (on the worker thread).
    static legacy_link_operations program_operations(int task_id, std::string local_folder);

protected:
    void load_link() override;
    QUrl mail_url() const override;
    std::string address_of(const legacy_link_record& first) const override;

private:
    std::string local_folder_;
};

namespace legacylinks {
// "TV-" and `length` characters of [a-zA-Z0-9] from the secure random source.
std::string make_key(int length);
// A link password of 16 characters of [a-zA-Z0-9] from the secure random source.
QString make_password();
} // namespace legacylinks
