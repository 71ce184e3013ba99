#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <list>
#include <memory>
#include <string>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TolvaneButton;

// One link as the first-generation link windows hold it (one record per
// linked file of a download link; one record for an upload link).
struct legacy_link_record
{
    unsigned long long id = 0;
    std::string key;
    std::string file;            // a download link's file; an upload link's folder
    std::string expiration_date; // ISO 8601 in UTC; empty: none
    bool password_protected = false;
    unsigned int max_downloads = 0; // 0: no limit
    bool notify = false;
    bool last_version = false;
};

// What Save captures.
struct legacy_link_options
{
    std::string key;
    std::string expiration_date; // ISO 8601 in UTC; empty: none
    std::string password;
    unsigned int max_downloads = 0;
    bool notify = false;
    bool last_version = false;
};

// The platform work behind a link window; each runs on a worker thread and
// touches nothing but its arguments.
struct legacy_link_operations
{
    // Fills the records of the new link; false when none was made.
    std::function<bool(std::list<legacy_link_record>& records)> create;
    // Applies the options; the records are replaced by the platform's. The
    // status is the platform's answer (0: none).
    std::function<bool(const legacy_link_options& options, std::list<legacy_link_record>& records,
                       int& status)>
        update;
    // Deletes the link on the platform; false when it is still there.
    std::function<bool(const std::list<legacy_link_record>& records)> remove;
    // After a failed creation: whether the folder may be written (1), may
    // not (0), or is unknown (-1).
    std::function<int()> folder_writable;
};

// The shared body of the download-link and upload-link windows: the four big
// buttons (copy, mail, options, cancel), the loading overlay, the options
// panel and the background work. A worker shares only a state block with
// the window, so a window closed while it runs is never touched by it.
class LegacyLinkWindow : public QDialog
{
    Q_OBJECT
public:
    // The language keys of a window's progress and error texts.
    struct texts
    {
        const char* prefix; // of the buttons' keys: "TV_GUI_DLINK_" or "TV_GUI_ULINK_"
        const char* creation;
        const char* creation_error;
        const char* update;
        const char* update_error;
        const char* deletion;
        const char* deletion_error;
    };

    ~LegacyLinkWindow() override;

    // Starts the creation, then runs the window.
    int exec() override;
    // Starts the creation and shows the window without waiting.
    void start();

    const std::string& link_url() const { return url_; }
    const std::list<legacy_link_record>& records() const { return records_; }
    bool busy() const { return running_; }
    bool options_visible() const { return options_visible_; }
    TolvaneButton* copy_button() const { return copy_; }
    TolvaneButton* mail_button() const { return mail_; }
    TolvaneButton* options_button() const { return options_; }
    TolvaneButton* cancel_button() const { return cancel_; }
    QLineEdit* url_field() const { return url_field_; }
    QLineEdit* key_field() const { return key_field_; }
    QDateEdit* date_field() const { return date_field_; }
    QLabel* title_label() const { return title_; }
    // Where e-mails go: the desktop's mail program unless a test says otherwise.
    static void set_mail_opener(std::function<void(const QUrl&)> opener);

public slots:
    void toggle_options_button();
    void save_button_clicked();
    void goto_button_clicked();
    void copy_button_clicked();
    void delete_button_clicked();
    void send_by_mail_button_clicked();

protected:
    LegacyLinkWindow(QWidget* parent, std::string platform_url, legacy_link_operations operations, texts keys,
                     const char* name);

    // Builds the common widgets; the subclass adds its rows to the content
    // block from y and then calls finish_building.
    QWidget* content() const { return content_; }
    void finish_building(int content_height);
    QLabel* row_label(const char* key, int y);
    QLineEdit* row_field(int y);

    virtual void load_link();
    virtual void capture_options(legacy_link_options& options) const;
    virtual QUrl mail_url() const = 0;
    virtual std::string address_of(const legacy_link_record& first) const = 0;
    void show_error(const QString& text, bool then_reject);

    std::string platform_url_;
    std::list<legacy_link_record> records_;
    std::string url_;

private:
    struct job;
    void run(const QString& text, std::function<void(job&)> work, void (LegacyLinkWindow::*done)());
    void toggle_options(bool show);
    void toggle_controls(bool enabled);
    void toggle_loading(bool show, const QString& text = QString());
    void start_pending();
    void creation_finished();
    void update_finished();
    void deletion_finished();

    legacy_link_operations operations_;
    texts keys_;
    std::shared_ptr<job> job_;
    bool running_ = false;
    bool options_visible_ = false;
    int pending_action_ = 0; // 1 update, 2 cancel
    legacy_link_options pending_options_;
    int closed_height_ = 130;
    int open_height_ = 480;

    QWidget* background_ = nullptr;
    QWidget* white_block_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* loading_ = nullptr;
    QLabel* loading_label_ = nullptr;
    TolvaneButton* copy_ = nullptr;
    TolvaneButton* mail_ = nullptr;
    TolvaneButton* options_ = nullptr;
    TolvaneButton* cancel_ = nullptr;
    QLineEdit* url_field_ = nullptr;
    QPushButton* goto_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* key_field_ = nullptr;
    QDateEdit* date_field_ = nullptr;
    TolvaneButton* save_ = nullptr;
};
