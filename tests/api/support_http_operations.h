/*
 * Sends folder and file requests through the HTTP client of an apifunctions object and turns the
 * answers into model records and ApiResponse codes. The two create calls post JSON through a
 * shared private helper, while upload and deletion call the client directly. Each response is
 * owned by a unique_ptr for the length of its call, and records are handed to the caller as raw
 * pointers to free.
 */
#pragma once

// The folder and file requests a report upload makes, spoken over HTTP to a
// fake platform through the API client's own request layer. The API client
// serves these operations itself once its file operations exist; this
// stand-in keeps the upload testable against a real server meanwhile.
#include "MiscClasses/conversions.h"
#include "api/apifunctions.h"
#include "api/jsonparsing.h"
#include "api/reportupload.h"
#include "model/FileInfoCustom.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace apitest {

class HttpReportOperations : public reportuploadoperations
{
public:
    // Only a reference is kept, so the apifunctions object must outlive this one.
    explicit HttpReportOperations(apifunctions& api) : api_(api) {}

    std::pair<FolderInfoCustom*, ApiResponse> create_folder(const std::string& name, long long parentId,
                                                            bool acceptExisting, bool* notNew,
                                                            bool releaseChildren) const override
    {
        // A virtual parent is sent as "0". Ids travel as text, which keeps every digit of a long
        // long.
        const QJsonObject body{
            {"name", QString::fromStdString(name)},
            {"parent_id", QString::number(FolderInfoCustom::isVirtualFolder(parentId) ? 0 : parentId)}};
        std::unique_ptr<http_response> response(request("/api/folder", http_client::POST, body));
        const unsigned int status = response->http_code;
        // 201 always passes, 200 only with acceptExisting. A refused 200 is set to OtherError by
        // hand because it is not an error status to translate.
        if (status != 201 && !(status == 200 && acceptExisting))
            return {nullptr, status == 200 ? ApiResponse::OtherError : api_response_for_status(status)};
        std::unique_ptr<FolderInfoCustom> folder(jsonparsing::get_folder_infos(response->body, 0));
        if (!folder)
            return {nullptr, ApiResponse::OtherError};
        // With 200 the folder was already there. Asking for "Reports" and getting "reports" gives
        // AlreadyExists; an exact match goes on to Ok.
        if (status == 200 && folder->name != name &&
            conversions::to_lower(folder->name) == conversions::to_lower(name))
            return {nullptr, ApiResponse::AlreadyExists};
        // Written only on success, so after a failure the caller's value is unchanged.
        if (notNew)
            *notNew = status != 201;
        (void)releaseChildren; // answers here carry no content
        return {folder.release(), ApiResponse::Ok};
    }

    std::pair<FileInfoCustom*, ApiResponse> create_empty_file(const std::string& name, long long parentId,
                                                              const std::string& md5) const override
    {
        const QJsonObject body{{"name", QString::fromStdString(name)},
                               {"hash", QString::fromStdString(md5)},
                               {"parent_id", QString::number(parentId)}};
        std::unique_ptr<http_response> response(request("/api/file", http_client::POST, body));
        if (response->http_code != 201 && response->http_code != 200)
            return {nullptr, api_response_for_status(response->http_code)};
        // An unreadable body gives null, which is paired with OtherError, so Ok always comes with
        // a record.
        FileInfoCustom* file = jsonparsing::get_file_infos(response->body);
        return {file, file ? ApiResponse::Ok : ApiResponse::OtherError};
    }

    FileInfoCustom* modify_file(const std::string& path, long long fileId) const override
    {
        std::unique_ptr<http_response> response(api_.get_api_client().upload_file(
            "/api/file/" + std::to_string(fileId) + "/upload", http_client::PUT, nullptr, path));
        // Every failure, whether of status or of parsing, comes back as null without a code.
        return response->http_code == 200 ? jsonparsing::get_file_infos(response->body) : nullptr;
    }

    void delete_file(long long fileId) const override
    {
        // Held only so that the response is freed; its status is not passed on.
        std::unique_ptr<http_response> response(api_.get_api_client().request(
            "/api/file/" + std::to_string(fileId) + "?trash=true&versions=all", http_client::DELETE, nullptr,
            "", nullptr, basic_http_client::JSON));
    }

private:
    // The caller owns the returned response.
    http_response* request(const std::string& path, http_client::method_type method,
                           const QJsonObject& body) const
    {
        return api_.get_api_client().request(path, method, nullptr,
                                             QJsonDocument(body).toJson().toStdString(), nullptr,
                                             basic_http_client::JSON);
    }

    apifunctions& api_;
};

} // namespace apitest
