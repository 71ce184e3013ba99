#pragma once

#include "errors/error_callback.h"
#include "errors/error_types.h"

#include <QListWidget>
#include <cstdint>
#include <mutex>
#include <string>

class ErrorBaseWidget;
class ErrorsTab;

// The errors page's list: one card per error of the registry, keyed by the
// error id, newest at the bottom.
class TolvaneErrorsList : public QListWidget
{
    Q_OBJECT
public:
    explicit TolvaneErrorsList(ErrorsTab* page);
    ~TolvaneErrorsList() override;

    // The card of the first row of that id; null when none.
    ErrorBaseWidget* card(unsigned int error_id) const;

public slots:
    void remove_error(unsigned int error_id);
    void add_path2long_error(unsigned int error_id, const std::string& path, const std::string& platform_address,
                             const error_callback& callbacks);
    void add_invalid_case_error(unsigned int error_id, const std::string& path, const error_callback& callbacks);
    void notify_error_retry_status(unsigned int error_id, bool succeeded);
    void add_insufficient_remote_storage(unsigned int error_id,
                                         remote_storage_error_type::remote_storage_error_type kind,
                                         const std::string& folder_address, const std::string& folder_name,
                                         std::uint64_t used, std::uint64_t limit, const error_callback& callbacks);
    void add_invalid_remote_name_error(unsigned int error_id, const std::string& path,
                                       const error_callback& callbacks);
    void add_insufficient_local_storage(unsigned int error_id, const error_callback& callbacks);
    void addInsufficientRemoteRight(unsigned int error_id, const std::string& path, const error_callback& callbacks);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void add_card(ErrorBaseWidget* card);
    int row_of(unsigned int error_id) const;

    ErrorsTab* page_;
    std::mutex mutex_;
};
