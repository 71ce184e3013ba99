/*
 * Declares a modal dialog around a folder tree, whose final choice is read back through
 * get_selected_directory. Listing, creating, renaming and deleting each have a start method, a
 * request body and a finishing slot. Bodies and slots take no arguments, so they hand inputs and
 * results to each other through the request and result members. That shared set has room for a
 * single request, which is why waiting work is held in the pending queues.
 */
#pragma once

#include "MiscClasses/genericcontainer.h"
#include "api/apifunctions.h"

#include <QDialog>
#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <deque>
#include <memory>
#include <string>
#include <utility>

class FocusResetter;
class FolderInfoCustom;
class FolderTreeItem;
class FolderTreeWidget;
class QLabel;
class QTreeWidgetItem;
class TolvaneButton;
class TolvaneScrollBar;
class accountinfos;

// Picks a folder of the signed-in account as the remote side of a new task.
// The account's roots are read first, then folders are listed as they are
// expanded; sub-folders can be created, and those created here renamed or
// deleted by editing their name. Every platform request runs on Qt's pool,
// one at a time; the others wait in queues. Cancel and Escape close the
// dialog whenever no request runs.
class ChooseRemoteFolderModal : public QDialog
{
    Q_OBJECT
public:
    ChooseRemoteFolderModal(const apifunctions& api, QWidget* parent);
    // Defined out of line because the unique_ptr members can only delete FolderInfoCustom and
    // accountinfos where those types are complete, and here they are just forward declared.
    ~ChooseRemoteFolderModal() override;

    int exec() override;
    void get_selected_directory(long long& id, std::string& path) const;
    // A non-null watcher is the sole mark of a running request, so it has to go back to null once
    // a request ends or the dialog stays busy.
    bool is_busy() const { return watcher != nullptr; }
    FolderTreeWidget* folder_tree() const { return tree; }

    void start_fetching_item(QTreeWidgetItem* item);
    void start_creating_subfolder(QTreeWidgetItem* item);
    void start_renaming_subfolder(QTreeWidgetItem* item);
    // The former parent is passed separately because a QTreeWidgetItem taken out of its tree no
    // longer reports one.
    void start_deleting_subfolder(QTreeWidgetItem* folder, QTreeWidgetItem* former_parent);
    void check_pending_requests();

signals:
    void folderHasBeenDeleted(QTreeWidgetItem* item);

public slots:
    void selectedDirChanged();
    void acceptButton();
    void closeButton();
    void folderExpanded(QTreeWidgetItem* item);
    void listingFinished();
    void addButton();
    void itemChanged(QTreeWidgetItem* item, int column);
    void folderCreationFinished();
    void folderDeletionFinished();
    void folderRenameFinished();
    void folderDeleted(QTreeWidgetItem* item);
    void root_folders_generated(genericcontainer<std::string> result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private slots:
    void accountFinished();

private:
    using finish_slot = void (ChooseRemoteFolderModal::*)();
    // The body runs on a pool thread, so it must leave widgets and tree items' display alone, as
    // Qt allows these only on the GUI thread. Visible changes belong in the finishing slot.
    void start_request(FolderTreeItem* item, void (ChooseRemoteFolderModal::*body)(), finish_slot finished);
    void start_account_request();
    void get_account();
    void get_remote_folder();
    void create_new_folder();
    void rename_folder();
    void delete_folder();

    bool accept_button_enabled() const;
    bool add_button_enabled() const;
    bool add_button_visible() const;
    bool valid_folder_is_selected() const;
    bool writable_folder_is_selected() const;
    FolderTreeItem* selected_entry() const;
    void enable_all_buttons();
    void disable_all_buttons();
    void reset_all_async_variables();
    void show_error(const char* key, const std::string& name);
    void set_loading_child(FolderTreeItem* item);
    void set_entry_text(FolderTreeItem* item, const std::string& text);
    void place_root(FolderTreeItem* item, const FolderInfoCustom& listed);

    TolvaneButton* cancel_button;
    TolvaneButton* accept_button;
    TolvaneButton* add_button;
    TolvaneScrollBar* vertical_scroll_bar;
    TolvaneScrollBar* horizontal_scroll_bar;
    QLabel* title_label;
    QLabel* add_label;
    FolderTreeWidget* tree;
    FolderTreeItem* company_space_item = nullptr;
    FolderTreeItem* shared_space_item = nullptr;
    FocusResetter* focus_resetter;
    QFutureWatcher<void>* watcher = nullptr;
    QFuture<void> future;
    long long request_folder_id = 0;
    std::unique_ptr<FolderInfoCustom> listing_result;
    // Starts as an error, so a listing that never stored its status cannot be read as a success.
    ApiResponse listing_status = ApiResponse::OtherError;
    std::pair<accountinfos*, int> account_result{nullptr, 0};
    FolderTreeItem* request_item = nullptr;
    FolderTreeItem* request_parent = nullptr;
    // Held by value while the constructor takes a reference, so the dialog does not depend on the
    // caller's object staying alive.
    apifunctions api;
    std::string selected_path;
    long long selected_id = 0;
    // The queues hold plain pointers and own nothing. An item must leave them before it is
    // destroyed, or a later request would start on a dangling pointer.
    std::deque<FolderTreeItem*> pending_listings;
    std::deque<FolderTreeItem*> pending_creations;
    std::deque<std::pair<FolderTreeItem*, FolderTreeItem*>> pending_deletions;
    std::deque<FolderTreeItem*> pending_renames;
    // Unlike listing_result, this pair does not free the object it points to.
    std::pair<FolderInfoCustom*, ApiResponse> folder_result{nullptr, ApiResponse::OtherError};
    std::string request_name;
    QList<FolderTreeItem*> deleted_items;
    ApiResponse deletion_result = ApiResponse::OtherError;
    std::unique_ptr<accountinfos> account;
    // Read with the account; spaces came with 7.1.
    std::string platform_version;
    bool platform_has_spaces = false;
};
