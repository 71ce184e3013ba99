#pragma once

#include "MiscClasses/genericcontainer.h"
#include "api/accountinfos.h"
#include "api/apiresponse.h"
#include "api/downloadresult.h"
#include "api/operationresults.h"
#include "api/serverconfig.h"
#include "api/sharelinks.h"
#include "api/uploadconflict.h"
#include "http/basic_http_client.h"
#include "http/block_http_client.h"
#include "http/httpchunk.h"
#include "model/FolderInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "model/folders_results.h"
#include "model/rawevents.h"
#include "storage/userconfig.h"
#include "transfer/signaturetable.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <boost/tuple/tuple.hpp>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Client of the platform's REST interface: a value object that owns two HTTP
// clients (one for every call and download, one for block uploads), the
// language sent where an operation asks for one, the trash flag of deletions
// and the learnt folder-listing time-out. Copies are independent; one object
// is used by one thread at a time.
class QElapsedTimer;

class fileaccess;
struct placed_file;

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
    // The waits installed for the process (calltimeouts), learnt ones dropped.
    void apply_call_timeouts();
    void set_listing_timeout(unsigned int seconds) { listing_timeout = seconds; }

    basic_http_client& get_api_client() { return api_client; }
    const basic_http_client& get_api_client() const { return api_client; }
    block_http_client& get_transfer_client() { return transfer_client; }
    const block_http_client& get_transfer_client() const { return transfer_client; }

    // Account, public configuration, platform version, languages.
    std::pair<accountinfos*, accountreturntype::accountreturntype> get_account_infos() const;
    accountreturntype::accountreturntype ping() const;
    // Null when the platform's configuration cannot be read; `answer`, when
    // given, receives what was asked and what answered.
    serverconfig* get_server_config(serveranswer* answer = nullptr) const;
    ApiResponse
    check_platform_version(boost::tuples::tuple<unsigned int, unsigned int, unsigned int>* version) const;
    std::unordered_map<std::string, std::string> get_langs(const std::string& language) const;
    std::string get_langs_json() const;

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
    // Kept for reading a branch whole; the client reads its trees through the per-task loader today.
    std::pair<FolderInfoCustom*, ApiResponse> get_folder_infos_as_recursive(long long folderId,
                                                                            unsigned int depth) const;
    // Chosen fields, under their names, with the outcome under "return_value".
    genericcontainer<std::string> get_custom_folder_infos(long long folderId, int depth,
                                                          const std::list<std::string>& fields) const;
    genericcontainer<std::string> get_custom_file_infos(long long fileId, bool latest,
                                                        const std::list<std::string>& fields) const;
    // One folder or file at a time. Virtual folder ids (-1, -2, -3) are sent
    // as 0; the root and the virtual folders are never deleted, renamed or
    // moved (refused without a request, Forbidden).
    std::pair<FolderInfoCustom*, ApiResponse> create_folder(const std::string& name, long long parent_id,
                                                            bool accept_existing, bool* not_new = nullptr,
                                                            bool release_children = false) const;
    // The deepest folder of the chain; its parent links lead to the top, which owns the chain.
    std::pair<FolderInfoCustom*, ApiResponse> create_folders(const std::list<std::string>& names,
                                                             long long parent_id, bool accept_existing,
                                                             std::list<long long>* existing_ids = nullptr,
                                                             bool release_children = false) const;
    std::pair<FolderInfoCustom*, ApiResponse> rename_folder(long long folder_id,
                                                            const std::string& name) const;
    std::pair<FolderInfoCustom*, ApiResponse> moveFolder(long long folder_id, long long parent_id) const;
    ApiResponse delete_folder(long long folder_id) const;
    deletefilereturntype::deletefilereturntype delete_file(long long file_id, bool* trash = nullptr) const;
    deletefilereturntype::deletefilereturntype delete_file_by_path(long long root_id, const std::string& path,
                                                                   const std::string& hash) const;
    std::pair<FileInfoCustom*, ApiResponse> get_file_infos(long long file_id, bool latest) const;
    // Whole-file uploads. The new entry (already holding the content when the
    // platform knows the MD5) and its status; the caller owns the record.
    // `made`, when given, tells whether this request made the entry (201)
    // or the platform answered with the entry the name already had (200).
    std::pair<FileInfoCustom*, ApiResponse> create_empty_file(const std::string& name, long long parent_id,
                                                              const std::string& md5,
                                                              bool* made = nullptr) const;
    // Sends the whole local file as the entry's content: the new record, or
    // null on failure or when the platform's size differs from the local one.
    FileInfoCustom* modify_file(const std::string& path, long long file_id) const;
    // Files a support report into platform/user/folderName under parentId
    // (see reportupload::upload).
    bool upload_bug_report(const std::string& report, bool isFolder, long long parentId,
                           const std::string& platform, const std::string& user,
                           const std::string& folderName) const;
    std::pair<FileInfoCustom*, ApiResponse> getFileInfos(const QString& file_id) const;
    std::pair<FileInfoCustom*, ApiResponse> get_file_by_path(long long root_id,
                                                             const std::string& path) const;
    bool getFileGuid(long long file_id, QString& guid, int& status) const;
    // Code first; the list and its nodes belong to the caller.
    std::pair<ApiResponse, std::list<FileInfoCustom*>*> get_file_versions(long long file_id) const;
    // Appends the versions' ids to `ids`.
    bool getFileVersions(long long file_id, QList<long long>& ids, int& status) const;
    std::pair<long long, ApiResponse> get_file_parent_id(long long file_id) const;
    std::pair<long long, ApiResponse> get_folder_parent_id(long long folder_id) const;
    std::pair<std::string, ApiResponse> get_element_path(long long root_id, long long object_id,
                                                         bool is_file) const;
    // The folder's path, or "404", "403", "401", "no_connection".
    std::string getFolderPath(long long folder_id) const;
    ApiResponse is_child_of(long long root_id, long long folder_id) const;

    // Rights, locks and quotas.
    bool getFolderRightById(long long folder_id, BaseFileInfo::Permission permission) const;
    lockreturntype::lockreturntype lock_file(long long file_id) const;
    bool unlock_file(long long file_id) const;
    // The locked files below a folder; the caller deletes the nodes.
    std::vector<FileInfoCustom*> get_locked_files(long long folder_id) const;
    // Code first; the record belongs to the caller.
    std::pair<ApiResponse, quotainfos*> get_quota_infos(long long folder_id) const;

    // The listing target, "/api/folders?..." for the root and virtual ids.
    static std::string folder_listing_path(long long id, int depth,
                                           QFlags<FolderInfoCustom::Field> folder_fields,
                                           QFlags<FileInfoCustom::Field> file_fields);
    static QFlags<FolderInfoCustom::Field> folder_fields_of(FolderMode mode);
    static QFlags<FileInfoCustom::Field> file_fields_of(FolderMode mode);

    // Event stream. Every event of every page from `eventId` on, in stream
    // order; `nextId` gets the "resume" of the last page read (0: the chain
    // ended), `statusCode` the last status, `errorText` the platform's text of
    // a failure. A non-blocking chain waits through a missing answer; a page
    // that cannot be read is asked for again a few times, after a pause.
    QList<RemoteEventEntity> getEventSince(long long eventId, bool blocking, long long& nextId,
                                           int& statusCode, std::string& errorText, long long latestId) const;
    // One page; `nextId` becomes -1 on 401.
    QList<RemoteEventEntity> processGetEventSince(long long eventId, bool blocking, long long& nextId,
                                                  int& statusCode, std::string& errorText) const;
    // The newest event id; false when there was no readable answer (0 is a
    // valid answer of an account without events).
    bool read_actual_event_id(long long& latest) const;
    // The same, 0 on failure.
    long long get_actual_event_id() const;
    // First generation, for the presync pipeline: a new vector of new records
    // (the caller frees both), or null when a page failed.
    std::vector<rawremoteevent*>* get_events_since(unsigned long long eventId, bool blocking) const;
    std::vector<rawremoteevent*>* pv_get_events_since(unsigned long long eventId, bool blocking,
                                                      unsigned long long& nextId) const;
    // True for a status other than 200 and 202: logged, the error text read,
    // and on 0 or 401 the connection manager disconnected.
    bool handleErrorCode(unsigned int status, const std::string& operation, const std::string& body,
                         std::string& errorText) const;
    static std::string event_page_path(long long eventId, bool blocking);
    // Share links and upload links. Only the documented success status
    // (201 creation, 200 edit, 204 deletion) succeeds; the record is then
    // filled from the answer, and left unchanged on any other status.
    bool createShareLink(ShareLinkEmail& link, unsigned int* status, const QList<FileInfoCustom*>& files,
                         const QList<qint64>& folderIds) const;
    bool createShareLinkByEmail(ShareLinkEmail& link, unsigned int* status,
                                const QList<FileInfoCustom*>& files, const QList<qint64>& folderIds,
                                std::vector<ShareLinkEmail::Recipient> recipients) const;
    // Kept for changing a share link once made; the link windows only create links today.
    bool editShareLink(ShareLinkEmail& link) const;
    bool deleteShareLink(ShareLinkEmail link) const;
    bool createUploadLink(long long folderId, UploadLink& link) const;
    bool editUploadLink(UploadLink link) const;
    bool deleteUploadLink(unsigned long long id) const;
    // Users matching the text, with their pictures when their id is a number.
    QMap<int, QMap<QString, QVariant>> searchForUsers(const QString& search) const;

    // Block signatures and ranged reads (apifunctions_blocks.cpp). Null on a
    // failure; a 403 throws type 6, a 409 on a ranged read type 19. Ranged
    // parts are returned only when they are exactly the asked intervals.
    md5hashlist* get_md5_hashes(long long file_id) const;
    signaturetable* get_xor_and_md5_sigs(long long file_id, const std::vector<std::uint32_t>& offsets) const;
    std::vector<std::vector<std::string>>*
    get_md5_for_sub_blocks(long long file_id, const std::vector<std::uint32_t>& offsets) const;
    std::list<httpchunk*>* get_file_parts(long long file_id, const std::vector<blockinterval*>& intervals,
                                          transfertimer* timer) const;
    // The bytes of one interval written into `target` at their place as they
    // arrive, with no copy of the range held in memory; false (with a log
    // line) unless the answer is exactly that range. 403 throws type 6, 409
    // type 19. Bytes of a refused answer may be left at the range's place.
    // `wrote`, when set, is handed each piece once it is in the file, in order.
    bool write_file_range(long long file_id, const blockinterval& interval, transfertimer* timer,
                          fileaccess& target,
                          const std::function<void(const char*, std::size_t)>& wrote = {}) const;
    // A HEAD of the download address; 403 throws type 6.
    bool fake_download(long long file_id) const;

    // Block uploads (apifunctions_upload.cpp): the platform's record of the
    // uploaded or already present file (owned by the caller), or null when
    // the upload may be tried again later; throws tolvaneexception when it
    // must be abandoned (types 5, 6, 7, 9, 10, 11, 16, 17). With null,
    // `failure` receives why: NoAnswer, ServerError, or another code.
    FileInfoCustom* upload_file_by_blocks(const std::string& path, long long parent_id, int task_id,
                                          bool check_version, ApiResponse* failure = nullptr) const;
    // Null when the answer cannot be used; `status` receives the HTTP status (0: no answer).
    filecheckresult* check_file_state(const std::string& name, const std::string& md5, std::uint64_t size,
                                      long long parent_id, const std::string& task_key,
                                      unsigned int* status = nullptr) const;
    // True only on 204.
    bool delete_task(const std::string& task_key) const;
    // Conflict check before an upload; `md5` receives the local MD5 when it had to be computed.
    uploadconflict handle_upload_conflict(const std::string& path, int task_id, std::string& md5,
                                          bool check_version) const;
    // Whole-file upload: entry first, content next unless the platform already holds it.
    FileInfoCustom* upload_file(const std::string& path, long long parent_id, bool force) const;

    // Block downloads (apifunctions_download.cpp): a `downloadresult`;
    // throws the tolvaneexception of the ranged reads and the conflict rename.
    int download_file_by_blocks(const std::string& path, const FileInfoCustom* file, int task_id,
                                bool check_version, bool hide_transfer) const;
    // The same with the downloads' temporary folder (as get_downloads_tmp_folder
    // gives it) already resolved by the caller; `placed`, when given, receives
    // what the last step found while moving the file in (left empty otherwise).
    int download_file_by_blocks(const std::string& path, const FileInfoCustom* file, int task_id,
                                bool check_version, bool hide_transfer, const std::string& tmp_folder,
                                placed_file* placed = nullptr) const;
    // `handled` true: the destination may be overwritten. A local file
    // changed since the last synchronisation, not among the remote versions,
    // is renamed to a conflict copy.
    uploadconflict handle_download_conflict(long long file_id, const std::string& path, int task_id,
                                            const std::string& remote_hash, const std::string& local_hash,
                                            bool check_version) const;
    // The temporary file moved onto the destination after a last conflict
    // check (a free destination needs none: the move that never replaces settles it).
    bool finalize_download(int task_id, long long file_id, const std::string& tmp_path,
                           const std::string& path, const std::string& remote_hash, bool check_version,
                           placed_file* placed = nullptr) const;
    // The older whole-file download.
    bool download_file(const std::string& path, long long file_id, const std::string& hash,
                       delete_option::delete_option option) const;

    // Downloads the account picture into `path` (0600); nothing is reported.
    void saveProfilePicture(const QString& path) const;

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
    // What stands at a download's destination, links followed.
    struct destination_look
    {
        bool exists = false;
        bool regular = false;
        std::uint64_t size = 0;

        static destination_look at(const std::string& path);
    };
    // handle_download_conflict from a look the caller has just taken.
    uploadconflict download_conflict(const destination_look& look, long long file_id, const std::string& path,
                                     int task_id, const std::string& remote_hash,
                                     const std::string& local_hash, bool check_version) const;
    // Steps of a block download: an empty remote file, a copy of a local file
    // with the same content (-1: none could be used), the block rebuild.
    int empty_download(const std::string& path, const FileInfoCustom* file, int task_id, bool check_version,
                       const QElapsedTimer& elapsed) const;
    // `same`: the local files recorded with the remote content.
    int copy_download(const std::string& path, const FileInfoCustom* file, int task_id, bool check_version,
                      const std::string& tmp, const QElapsedTimer& elapsed,
                      const std::list<std::string>& same, placed_file* placed) const;
    // `fresh`: the temporary file was made just now, open in `created`.
    int block_download(const std::string& path, const FileInfoCustom* file, int task_id, bool check_version,
                       bool hide_transfer, const std::string& tmp, bool resume, const std::string& local_hash,
                       const QElapsedTimer& elapsed, placed_file* placed, fileaccess& created,
                       bool fresh) const;
    // GET or HEAD of the account; records the version header of a completed answer.
    http_response* account_request(http_client::method_type method, const std::string& path) const;
    std::string langs_body(const std::string& language) const;
    // One request on the API client with the JSON content type; never null.
    http_response* call(http_client::method_type method, const std::string& path,
                        const std::string& body = "") const;
    // One event page: a long poll runs under a time-out of at least 200 s.
    http_response* event_page_request(long long eventId, bool blocking) const;
    // A GET under the learnt listing time-out, which it raises after a time-out.
    http_response* listing_get(const std::string& path) const;

    // A link request with a JSON body (empty for GET and DELETE); the caller owns the answer.
    http_response* link_request(const std::string& path, http_client::method_type method,
                                const std::string& body) const;

    // The operations are const towards the caller but use the clients' own state.
    mutable basic_http_client api_client;
    mutable block_http_client transfer_client;
    mutable unsigned int listing_timeout = 300; // learnt by the const listings
    std::string language = "en";
    bool trash = true;
};
