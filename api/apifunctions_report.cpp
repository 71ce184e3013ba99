// Support reports, filed through the client's own folder and file operations.
#include "api/apifunctions.h"
#include "api/reportupload.h"

namespace {

// Forwards the four operations reportupload needs to one apifunctions object, so the report code
// runs over the reportuploadoperations interface and never sees the API client itself. The adapter
// keeps only a reference: the apifunctions object must outlive it.
class apireportoperations : public reportuploadoperations
{
public:
    explicit apireportoperations(const apifunctions& api) : api(api) {}

    std::pair<FolderInfoCustom*, ApiResponse> create_folder(const std::string& name, long long parentId,
                                                            bool acceptExisting, bool* notNew,
                                                            bool releaseChildren) const override
    {
        return api.create_folder(name, parentId, acceptExisting, notNew, releaseChildren);
    }

    std::pair<FileInfoCustom*, ApiResponse> create_empty_file(const std::string& name, long long parentId,
                                                              const std::string& md5) const override
    {
        // Only three arguments go on, so the flag that tells a new entry from an existing one
        // (asked for by the block upload) is not available to the report code.
        return api.create_empty_file(name, parentId, md5);
    }

    FileInfoCustom* modify_file(const std::string& path, long long fileId) const override
    {
        return api.modify_file(path, fileId);
    }

    void delete_file(long long fileId) const override { api.delete_file(fileId); }

private:
    const apifunctions& api;
};

} // namespace

bool apifunctions::upload_bug_report(const std::string& report, bool isFolder, long long parentId,
                                     const std::string& platform, const std::string& user,
                                     const std::string& folderName) const
{
    // The adapter is a temporary that lives until upload returns; upload must not keep a reference
    // to it beyond this call.
    return reportupload::upload(apireportoperations(*this), report, isFolder, parentId, platform, user,
                                folderName);
}
