/*
 * String constants only, grouped by topic, with no logic of their own. Being inline, each is one
 * object shared by the sources that include the header. A lookup matches on the text and not on
 * the constant's name, so both ends of an exchange should take the key from here.
 */
#pragma once

// Vocabulary of the property records (genericcontainer): message-bus group
// names, loose message keys and record keys. Each constant is named after its
// own text in upper case.

#include <string>

namespace containerkeys {

inline const std::string RETURN_VALUE = "return_value";
inline const std::string WAIT_END_DATE = "wait_end_date";
inline const std::string LOCAL_PATH = "local_path";
inline const std::string ERROR_ALREADY_REPORTED = "error_already_reported";
inline const std::string FORCE_VERSIONS_CHECK = "force_versions_check";
inline const std::string LOCK_IS_AUTO = "lock_is_auto";
inline const std::string OFFICE_TMP_DELAYED = "office_tmp_delayed";

// Log lines forwarded to the user interface, and their fields.
inline const std::string GUI_MSGS = "gui_msgs";
// These three texts carry no topic prefix, unlike most keys below, so another record using the
// same plain words would share the key.
inline const std::string DATE = "date";
inline const std::string MESSAGE = "message";
inline const std::string TYPE = "type";

inline const std::string UPDATE_NOTIFICATION = "update_notification";
inline const std::string UPDATE_PATH = "update_path";
inline const std::string UPDATE_COMMENT = "update_comment";

// The two families have the same three parts, a group, paths and a taskid, and differ in the first
// letter of their texts.
inline const std::string DLINK_GROUP = "dlink_group";
inline const std::string ULINK_GROUP = "ulink_group";
inline const std::string DLINK_PATHS = "dlink_paths";
inline const std::string DLINK_TASKID = "dlink_taskid";
inline const std::string ULINK_PATHS = "ulink_paths";
inline const std::string ULINK_TASKID = "ulink_taskid";

inline const std::string ERROR_NOTIF_GROUP = "error_notif_group";
inline const std::string ERROR_NOTIF_ID = "error_notif_id";
inline const std::string ERROR_NOTIF_ADDED = "error_notif_added";
inline const std::string ERROR_NOTIF_RETRY_SUCCESS = "error_notif_retry_success";
inline const std::string ERROR_NOTIF_TYPE = "error_notif_type";
// Spelled without the "a" on purpose: stored records use this key.
inline const std::string ERROR_NOTIF_CALLBCKS = "error_notif_callbcks";
// The first slot has no number and the next ones run from 2 to 5. There is no "error_notif_obj1",
// so a key built from an index must treat the first slot apart.
inline const std::string ERROR_NOTIF_OBJ = "error_notif_obj";
inline const std::string ERROR_NOTIF_OBJ2 = "error_notif_obj2";
inline const std::string ERROR_NOTIF_OBJ3 = "error_notif_obj3";
inline const std::string ERROR_NOTIF_OBJ4 = "error_notif_obj4";
inline const std::string ERROR_NOTIF_OBJ5 = "error_notif_obj5";

inline const std::string TASK_OP_GROUP = "task_op_group";
inline const std::string TASK_OP_TASKID = "task_op_taskid";
inline const std::string TASK_OP_ADDED = "task_op_added";
inline const std::string TASK_OP_PERSIST = "task_op_persist";

inline const std::string MSG_BRING_FRONT = "msg_bring_front";
inline const std::string MSG_CLOSE_APP = "msg_close_app";
// This text is also the beginning of the next one, "msg_reset_passwd_resp". Compare whole texts,
// because a prefix test would take the one for the other.
inline const std::string MSG_RESET_PASSWD = "msg_reset_passwd";
inline const std::string MSG_RESET_PASSWD_RESP = "msg_reset_passwd_resp";
inline const std::string MSG_SYNC_PAUSED = "msg_sync_paused";
inline const std::string MSG_DIS_NOTIFS = "msg_dis_notifs";

inline const std::string EX_CALL_STACK = "ex_call_stack";
inline const std::string EX_FILE_SIZE = "ex_file_size";
// The HTTP status of a failed transfer request (0: no answer).
inline const std::string EX_HTTP_CODE = "ex_http_code";

// The three groups come first, then a paths and taskid pair for each of the same three prefixes.
inline const std::string OMOVE_GROUP = "omove_group";
inline const std::string IMOVE_GROUP = "imove_group";
inline const std::string RMOVE_GROUP = "rmove_group";
inline const std::string OMOVE_PATHS = "omove_paths";
inline const std::string OMOVE_TASKID = "omove_taskid";
inline const std::string IMOVE_PATHS = "imove_paths";
inline const std::string IMOVE_TASKID = "imove_taskid";
inline const std::string RMOVE_PATHS = "rmove_paths";
inline const std::string RMOVE_TASKID = "rmove_taskid";

} // namespace containerkeys
