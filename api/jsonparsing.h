#pragma once

#include "MiscClasses/genericcontainer.h"
#include "MiscClasses/jsonmethods.h"
#include "api/accountinfos.h"
#include "api/operationresults.h"
#include "api/serverconfig.h"
#include "api/sharelinks.h"
#include "api/updateconfig.h"
#include "model/FolderInfoCustom.h"
#include "model/RemoteEventEntity.h"
#include "model/rawevents.h"
#include "transfer/signaturetable.h"

#include <QJsonObject>
#include <QList>
#include <QSharedPointer>

#include <list>
#include <rapidjson/document.h>
#include <string>
#include <utility>
#include <vector>

// Readers of the platform's JSON answers. Each returns a new record that the
// caller owns, or null (or "") for an answer it cannot read; a member of the
// wrong type is refused with a log line, never read blindly.
class jsonparsing
{
public:
    static accountinfos* get_account_infos(const std::string& body);
    static serverconfig* get_server_config(const std::string& body);
    static updateconfig* get_update_config(const std::string& body);
    static std::string get_auth_token(const std::string& body);

    // Listings: a folder with its content, or (for an array of top-level
    // folders, only when the account's root or a space was asked for) the
    // virtual root with its company and shared spaces; null for an unreadable
    // answer. Remote names pass the name gate; a refused node is
    // skipped with its subtree and its siblings are kept.
    static FolderInfoCustom* get_folder_infos(const std::string& body, long long requested_id);
    // The same, read in place: the body's text is overwritten (large listings
    // are read without copying their strings).
    static FolderInfoCustom* get_folder_infos(std::string&& body, long long requested_id);
    // Null only when the node's own name is refused.
    // Kept beside the Qt-object file reader; the listings read their folders from rapidjson nodes.
    static FolderInfoCustom* get_node_folder_infos(const QJsonObject& object, FolderInfoCustom* parent);
    static FileInfoCustom* get_node_file_infos(const QJsonObject& object, FolderInfoCustom* parent);
    static FileInfoCustom* get_node_file_infos(const rapidjson::Value& value);
    static FileInfoCustom* get_file_infos(const std::string& body);
    static bool getRoots(const std::string& body, QList<QSharedPointer<FolderInfoCustom>>& list);
    // A lock owner as shown: at most 28 bytes, cut on a character boundary, then "...".
    static std::string lock_owner_display(const std::string& owner);

    // Chosen fields of one folder or file, each checked against its type; true when all were read.
    static bool get_custom_folder_infos(const std::string& body, const std::list<std::string>& fields,
                                        genericcontainer<std::string>& container);
    static bool get_custom_file_infos(const std::string& body, const std::list<std::string>& fields,
                                      genericcontainer<std::string>& container);
    static bool
    get_node_custom_folder_infos(const rapidjson::Value& node,
                                 const std::list<std::pair<std::string, jsontype::jsontype>>& pairs,
                                 genericcontainer<std::string>& container, int level = 0);
    static bool get_node_custom_file_infos(const rapidjson::Value& node,
                                           const std::list<std::pair<std::string, jsontype::jsontype>>& pairs,
                                           genericcontainer<std::string>& container);

    // Answers of the single-item operations. A version list with an entry
    // that is not an object loses that entry (logged); null when not an array.
    static std::list<FileInfoCustom*>* get_file_versions(const std::string& body);
    // The root's "parent_id" when it is a non-negative 64-bit integer, else 0.
    static long long get_file_or_folder_parent_id(const std::string& body);
    static std::string get_object_path(const std::string& body);
    static std::string getFolderPath(const std::string& body);
    // Appends the well-formed entries of a lock list (others are logged and
    // skipped); false when the answer is not a readable array.
    static bool generate_locks_from_json(const std::string& body, std::vector<FileInfoCustom*>& locks);
    static quotainfos* get_quota_infos(const std::string& body);
    // Event pages. An element of "events" that is not an object, or lacks one
    // of its six members or holds another type, is skipped with a log line;
    // ids are 64-bit. `nextId` is set from "resume" (0: no page follows) only
    // when the page is well formed.
    static QList<RemoteEventEntity> getEventList(const std::string& body, long long& nextId);
    // An unreadable node gives a record with event id 0, which the page reader drops.
    static RemoteEventEntity getNodeEventInfo(const rapidjson::Value& node);
    // First generation, for the presync pipeline: null for an unreadable page.
    static std::vector<rawremoteevent*>* get_events_list(const std::string& body, unsigned long long& nextId);
    static rawremoteevent* get_node_event_infos(const rapidjson::Value& node);
    // The newest event id of the account; false when the answer cannot be read
    // (so a quiet account's {"latest":0} is told apart from a failure).
    static bool read_last_event_id(const std::string& body, long long& latest);
    // The same, 0 for an answer that cannot be read.
    static long long get_last_event_id(const std::string& body);
    // The string "error" of an answer object; "" in every other case.
    static std::string get_error_msg(const std::string& body);
    // Share links and upload links. The share-link reader overwrites the
    // members the answer holds and always succeeds; the upload-link reader
    // needs "key". The first-generation readers return null for an answer
    // that is not an object or misses a member of their check.
    static bool getShareLink(const std::string& body, ShareLinkEmail& link);
    static bool getShareLinkByEmail(const std::string& body, ShareLinkEmail& link);
    static bool getUploadLink(const std::string& body, UploadLink& link);
    static dlinkinfos* get_dlink_infos(const std::string& body);
    static ulink_infos* get_ulink_infos(const std::string& body);

    // Block transfers. Master-block digests (texts only, others left out);
    // sub-block signatures of the listed master blocks by key (key 0 left
    // out); sub-block digests per master block; the file of an upload check or
    // block upload answer; the byte count of an upload task (0 when unreadable).
    static md5hashlist* get_md5_hashes(const std::string& body);
    static signaturetable* get_xor_and_md5(const std::string& body,
                                           const std::vector<std::uint32_t>& offsets);
    static std::vector<std::vector<std::string>>* get_md5_for_sub_blocks(const std::string& body,
                                                                         std::size_t count);
    static FileInfoCustom* get_file_infos_from_file_check(const std::string& body);
    static std::uint64_t get_task_current_length(const std::string& body);

    // Parses without recursion. A leading byte-order mark is skipped; a zero
    // byte, or nesting deeper than `max_nesting`, makes the text unreadable
    // (the readers walk what they keep recursively).
    static bool parse(const std::string& body, rapidjson::Document& document);
    // The same, reading the body in place (its text is overwritten).
    static bool parse_in_place(std::string& body, rapidjson::Document& document);
    static constexpr std::size_t max_nesting = 4096;
    // The name of the first listed member that is missing or of another type; "" when all fit.
    static std::string first_misfit(const rapidjson::Value& node, const char* const* names, const int* types,
                                    int count);
};
