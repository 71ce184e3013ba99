#pragma once

#include "MiscClasses/serviceslot.h"

#include <memory>
#include <stdexcept>
#include <string>

// The folder-rights calls the file operations need. The rights subsystem
// registers its implementation at start-up; until then a stand-in based on
// the owner's write bit does the work.
namespace brinx {
namespace ntfs {

class rights_change_exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class rights_backend
{
public:
    virtual ~rights_backend() = default;
    // May throw rights_change_exception (or a file-system error).
    virtual void get_fs_rights(const std::string& path, bool& write, bool& modify, bool& del) = 0;
    virtual void set_fs_rights(const std::string& path, bool write, bool modify, bool del) = 0;
    virtual void solve_womodo(const std::string& path) = 0;
    virtual void clean_folders_rights(const std::string& folder) = 0;

    // The installed backend, else the mode bits.
    static std::shared_ptr<rights_backend> in_use();
};

// The owner's write bit stands for all three rights: granting sets u+w,
// refusing clears it, so a lift followed by its undo gives back the mode.
class mode_bits_rights : public rights_backend
{
public:
    void get_fs_rights(const std::string& path, bool& write, bool& modify, bool& del) override;
    void set_fs_rights(const std::string& path, bool write, bool modify, bool del) override;
    void solve_womodo(const std::string& path) override;
    void clean_folders_rights(const std::string& folder) override;
};

// The start-up installs the access lists; tests install their own.
serviceslot<rights_backend>& rights_backend_slot();

// The `rights` flag of the platform's server configuration, as far as known.
enum class server_rights
{
    unknown, // the server configuration has not been read
    on,
    off
};
void set_server_rights(server_rights state);
server_rights get_server_rights();
// Diagnoses and clean-ups run only when the server asked for rights.
bool rights_feature_on();

// Whether a folder's rights may be changed: strictly inside a task folder,
// with no link on the way (a link would carry the change elsewhere). A
// refusal is logged.
bool rights_change_allowed(const std::string& path);

void get_fs_rights(const std::string& path, bool& write, bool& modify, bool& del);
void solve_womodo(const std::string& path);
void clean_folders_rights(const std::string& folder);

// Lifts the protection of a folder for its lifetime and puts it back after.
// Scopes on one folder share the lift: the first one lifts, the last one to
// end puts the saved rights back (two transfers in one read-only folder).
class tmp_rights_change
{
public:
    tmp_rights_change(const std::string& path, bool write, bool modify, bool del);
    ~tmp_rights_change();
    tmp_rights_change(const tmp_rights_change&) = delete;
    tmp_rights_change& operator=(const tmp_rights_change&) = delete;

private:
    std::string path_;
    std::string key_; // empty when this scope takes no part
};

} // namespace ntfs
} // namespace brinx
