#pragma once

#include "api/apiresponse.h"

#include <string>
#include <utility>
#include <vector>

class FolderInfoCustom;
class FileInfoCustom;

// What the report upload needs of the platform: the folder and file
// operations of the API client, which implement this on their side.
class reportuploadoperations
{
public:
    virtual ~reportuploadoperations() = default;
    // The folder (existing or new) under the parent, owned by the caller.
    virtual std::pair<FolderInfoCustom*, ApiResponse> create_folder(const std::string& name,
                                                                    long long parentId, bool acceptExisting,
                                                                    bool* notNew,
                                                                    bool releaseChildren) const = 0;
    // The new (or existing) entry; it already holds the content when the platform knows the MD5.
    virtual std::pair<FileInfoCustom*, ApiResponse>
    create_empty_file(const std::string& name, long long parentId, const std::string& md5) const = 0;
    // Sends the whole local file as the entry's content; the new record or null.
    virtual FileInfoCustom* modify_file(const std::string& path, long long fileId) const = 0;
    virtual void delete_file(long long fileId) const = 0;
};

// Files a support report into platform/user/folderName under parentId on
// the support platform: every regular file directly inside `report` when
// isFolder is true, else `report` itself. False at the first failure, with
// a log line saying why. Archives are checked on their packed content. A
// text file that holds a token or password of this client (in any form it is
// stored in) goes with the secret masked; a database or other binary file
// that holds one, and the configuration database under any name, never go,
// unless it is a redacted copy (every token and password column empty).
namespace reportupload {

bool upload(const reportuploadoperations& operations, const std::string& report, bool isFolder,
            long long parentId, const std::string& platform, const std::string& user,
            const std::string& folderName);

// True for a file that must not leave the machine as it is: the
// configuration database (by name, plain or compressed, with its journals,
// or by content) unless redacted, an archive that does not unpack, or a file whose content
// (unpacked for an archive) holds one of the secrets in a stored form.
bool holds_secret(const std::string& path, const std::vector<std::string>& secrets);

// Each secret as it is and as the configuration stores it, longest first.
std::vector<std::string> stored_forms(const std::vector<std::string>& secrets);

// The text with every occurrence of the forms replaced by "********".
std::string redact(const std::string& text, const std::vector<std::string>& forms);

// The tokens and passwords this client holds now (empty ones left out).
std::vector<std::string> current_secrets();

} // namespace reportupload
