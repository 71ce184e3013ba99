#pragma once

#include "MiscClasses/genericcontainer.h"
#include "api/accountinfos.h"
#include "api/apiresponse.h"
#include "api/serverconfig.h"
#include "http/basic_http_client.h"
#include "http/block_http_client.h"
#include "model/FolderInfoCustom.h"
#include "storage/userconfig.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <boost/tuple/tuple.hpp>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

// Client of the platform's REST interface: a value object that owns two HTTP
// clients (one for every call and download, one for block uploads), the
// language sent where an operation asks for one, the trash flag of deletions
// and the learnt folder-listing time-out. Copies are independent; one object
// is used by one thread at a time.
class apifunctions
{
public:
    apifunctions();
    apifunctions(bool https, const std::string& host, unsigned int port);
    apifunctions(const apifunctions& other);
    // Keeps its own learnt listing time-out when that is the longer one.
    apifunctions& operator=(const apifunctions& other);
    ~apifunctions() = default;

    void set_token(const std::string& token);
    std::string get_token() const;
    void set_language(const std::string& language) { this->language = language; }
    const std::string& get_language() const { return language; }
    void set_trash(bool trash) { this->trash = trash; }
    bool get_trash() const { return trash; }
    void set_proxy(const std::string& host, unsigned int port, userconfig::ProxyConfig::ProxyType type,
                   const std::string& user, const std::string& password);
    void no_proxy();
    void set_additional_headers(const std::list<std::string>& headers);
    unsigned int get_listing_timeout() const { return listing_timeout; }
    void set_listing_timeout(unsigned int seconds) { listing_timeout = seconds; }

    basic_http_client& get_api_client() { return api_client; }
    const basic_http_client& get_api_client() const { return api_client; }
    block_http_client& get_transfer_client() { return transfer_client; }
    const block_http_client& get_transfer_client() const { return transfer_client; }

    // Account, public configuration, platform version, languages.
    std::pair<accountinfos*, accountreturntype::accountreturntype> get_account_infos() const;
    accountreturntype::accountreturntype ping() const;
    serverconfig* get_server_config() const;
    bool getServerVersion(QString& version) const;
    ApiResponse
    check_platform_version(boost::tuples::tuple<unsigned int, unsigned int, unsigned int>* version) const;
    std::unordered_map<std::string, std::string> get_langs(const std::string& language) const;
    std::string get_langs_json() const;
    bool export_remote_langs(const std::string& key, const std::string& path) const;

    // Tokens and password authentication. Results: 0 success, 1 refused,
    // 2 user deleted, 3 payment required, 5 anything else.
    int oauthConnect(const QString& code, const QString& codeVerifier, QString& accessToken,
                     QString& refreshToken);
    int refreshTokens(QString& accessToken, QString& refreshToken);
    int authenticate(const std::string& id, const std::string& user, const std::string& password);
    bool deauthenticate();

    // Folder listings. Depth -1 lists everything, 0 the folder and its direct
    // content, n > 0 that many levels (through the tree loader).
    enum FolderMode
    {
        Minimal = 0,
        WithDates = 1,
        Complete = 2
    };
    bool getRoots(QList<QSharedPointer<FolderInfoCustom>>& list) const;
    std::pair<FolderInfoCustom*, ApiResponse> get_folder_infos(long long id, int depth,
                                                               FolderMode mode) const;
    http_response* requestFolderInfos(long long id, int depth, FolderMode mode) const;
    http_response* requestFolderInfos(long long id, int depth, QFlags<FolderInfoCustom::Field> folder_fields,
                                      QFlags<FileInfoCustom::Field> file_fields) const;
    ApiResponse canAccessFolder(long long id) const;
    // The whole tree below a folder out of listings of at most `depth` (2 or more) levels.
    std::pair<FolderInfoCustom*, ApiResponse> get_folder_infos_as_recursive(long long folderId,
                                                                            unsigned int depth) const;
    // Chosen fields, under their names, with the outcome under "return_value".
    genericcontainer<std::string> get_custom_folder_infos(long long folderId, int depth,
                                                          const std::list<std::string>& fields) const;
    genericcontainer<std::string> get_custom_file_infos(long long fileId, bool latest,
                                                        const std::list<std::string>& fields) const;
    // The listing target, "/api/folders?..." for the root and virtual ids.
    static std::string folder_listing_path(long long id, int depth,
                                           QFlags<FolderInfoCustom::Field> folder_fields,
                                           QFlags<FileInfoCustom::Field> file_fields);
    static QFlags<FolderInfoCustom::Field> folder_fields_of(FolderMode mode);
    static QFlags<FileInfoCustom::Field> file_fields_of(FolderMode mode);

    // "https://host[:port]" or "http://host[:port]", the port left out when it is the scheme's own.
    static std::string base_url_for(bool https, const std::string& host, unsigned int port);
    // The user agent for an operating-system name such as QSysInfo::prettyProductName() gives.
    static std::string user_agent_for(bool service, const std::string& os_name);
    // "Accept-Language: <code>" for a known code (en, fr, es, cn, pt); "en" stands for any other.
    static std::string language_header(const std::string& language);

    static constexpr unsigned int minimum_platform_major = 6;
    static constexpr unsigned int minimum_platform_minor = 1;
    static constexpr unsigned int minimum_platform_patch = 1080;

private:
    void init_members(bool https, const std::string& host, unsigned int port);
    // GET or HEAD of the account; records the version header of a completed answer.
    http_response* account_request(http_client::method_type method, const std::string& path) const;
    std::string langs_body(const std::string& language) const;
    // A GET under the learnt listing time-out, which it raises after a time-out.
    http_response* listing_get(const std::string& path) const;

    // The operations are const towards the caller but use the clients' own state.
    mutable basic_http_client api_client;
    mutable block_http_client transfer_client;
    mutable unsigned int listing_timeout = 300; // learnt by the const listings
    std::string language = "en";
    bool trash = true;
};
