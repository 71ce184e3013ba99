#pragma once

// General constants of the program: file names, resource paths, header
// names, server paths, thread-interruption reasons, shortcut keys and font
// families. Every value is fixed at build time.

#include <string>

namespace tolvaneconstants {

// A remote lock/unlock event whose field equals this text is dropped by the
// first-generation raw event filter.
inline const std::string RAW_EVENT_IGNORED_VALUE = "-3";
inline const std::string PROXY_DETECT_PATH = "proxy_detect";
// Kept from the Windows build; nothing uses them here.
inline const std::string WINDOWS_GLOBAL_OBJECT_NAME = "Global\\BrindlecoveRuved";
inline const std::wstring WINDOWS_REGISTRY_KEY = L"SOFTWARE\\Classes\\BrindlecoveRuved";
inline const std::string REPORT_ARCHIVE_EXTENSION = ".tvarch";
inline const std::string PRODUCT_NAME = "Brindlecove Ruved";
inline const std::string SHORTCUT_CLOSE_SETTINGS = "Esc";
inline const std::string SHORTCUT_S = "S";
inline const std::string SHORTCUT_P = "P";
inline const std::string SHORTCUT_PREVIOUS_TAB = "Left";
inline const std::string SHORTCUT_NEXT_TAB = "Right";
inline const std::string UPDATE_SERVER_HEADER = "X-Tolvane-UpdateServer";
inline const std::string UPDATE_SERVER_HOST = "update.brindlecove.com";
inline const std::string UPDATE_VERSION_PATH = "/version";
inline const std::string PLATFORM_VERSION_HEADER = "X-Brindlecove-Version";
inline const std::string SUPPORT_ACCOUNT_LOGIN = "assist";
inline const std::string SUPPORT_SERVER_HOST = "support.brindlecove.com";
// Two distinct constants with the same text: their users are unrelated.
inline const std::string SUPPORT_API_PATH = "/api";
inline const std::string PLATFORM_API_PATH = "/api";
inline const std::string DEFAULT_LANGUAGE = "en";
inline const std::string DEFAULT_LAN_MULTICAST_GROUP = "239.255.0.1";

// Reasons handed to threadinterruptions::interrupt_thread.
inline const std::string INTERRUPT_DOWNLOAD = "InterruptDownload";
inline const std::string INTERRUPT_UPLOAD = "InterruptUpload";
inline const std::string APPLICATION_IS_STOPPING = "ApplicationIsStopping";
inline const std::string TASK_DELETED = "TaskDeleted";

inline const std::string LOG_FILE_NAME = "log.txt";
inline const std::string DEBUG_LOG_FILE_NAME = "dbg_log.txt";
inline const std::string CONFIG_DB_NAME = "config.db";
inline const std::string FOLDERS_CACHE_DB_NAME = "folderscache.db";
inline const std::string STATES_CACHE_DB_NAME = "statescache.db";
inline const std::string STATES_INFO_FILE_NAME = "states.info";
inline const std::string TCP_SERVER_INFO_FILE_NAME = "tcp_srv.info";
inline const std::string REFRESHER_INFO_FILE_NAME = "refresher.info";
inline const std::string CA_BUNDLE_RESOURCE = ":/ca-bundle.crt";
inline const std::string LANG_RESOURCE_PREFIX = ":/Langs/baselang";
inline const std::string LANG_RESOURCE_SUFFIX = ".json";
inline const std::string REPORT_FILE_NAME = "report.txt";
inline const std::string FONT_REGULAR_RESOURCE = ":/Fonts/segoeui.ttf";
inline const std::string FONT_SEMILIGHT_FAMILY = "Segoe UI Semilight";
inline const std::string FONT_SEMILIGHT_RESOURCE = ":/Fonts/segoeuisl.ttf";
inline const std::string FONT_REGULAR_FAMILY = "Segoe UI";
inline const std::string STYLE_SHEET_RESOURCE = ":/tolvane.css";

} // namespace tolvaneconstants
