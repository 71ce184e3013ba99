#pragma once

#include "errors/error_callback.h"
#include "errors/error_types.h"

#include <QListWidget>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

class ErrorBaseWidget;
class ErrorsTab;

// The errors page's list: one card per error of the registry, keyed by the
// error id, newest at the bottom. Every row keeps how to build its card; the
// cards themselves exist only for the rows in and near the view, so that
// thousands of errors neither stall the GUI thread nor fill the memory.
class TolvaneErrorsList : public QListWidget
{
    Q_OBJECT
public:
    explicit TolvaneErrorsList(ErrorsTab* page);
    ~TolvaneErrorsList() override;

    // The card of the first row of that id (built when it was not); null
    // when no row has that id.
    ErrorBaseWidget* card(unsigned int error_id);
    ErrorBaseWidget* card_at(int row);
    // Cards that exist now.
    std::size_t built_cards() const { return built_.size(); }

public slots:
    void remove_error(unsigned int error_id);
    void add_path2long_error(unsigned int error_id, const std::string& path,
                             const std::string& platform_address, const error_callback& callbacks);
    void add_invalid_case_error(unsigned int error_id, const std::string& path,
                                const error_callback& callbacks);
    void notify_error_retry_status(unsigned int error_id, bool succeeded);
    void add_insufficient_remote_storage(unsigned int error_id,
                                         remote_storage_error_type::remote_storage_error_type kind,
                                         const std::string& folder_address, const std::string& folder_name,
                                         std::uint64_t used, std::uint64_t limit,
                                         const error_callback& callbacks);
    void add_invalid_remote_name_error(unsigned int error_id, const std::string& path,
                                       const error_callback& callbacks);
    void add_insufficient_local_storage(unsigned int error_id, const error_callback& callbacks);
    void addInsufficientRemoteRight(unsigned int error_id, const std::string& path,
                                    const error_callback& callbacks);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    using recipe = std::function<ErrorBaseWidget*(QWidget* parent)>;
    struct row_card
    {
        recipe make;
        bool action_used = false; // the card's button was clicked and not given back
    };

    void add_card(unsigned int error_id, recipe make);
    int row_of(unsigned int error_id) const;
    ErrorBaseWidget* build(QListWidgetItem* line);
    void drop(QListWidgetItem* line);
    // Builds the cards of the rows in view and drops those far from it.
    void follow_view();
    void schedule_follow();

    ErrorsTab* page_;
    std::mutex mutex_;
    std::unordered_map<const QListWidgetItem*, row_card> rows_;
    std::set<QListWidgetItem*> built_;
    bool follow_scheduled_ = false;
};
