/*
 * Builds a support report in a private folder, compresses it, uploads it with the support account
 * and removes the folder again. Automatic reports are not sent directly: a request passes a rate
 * limit and is queued as an event, and the result has to be reported back before another can be
 * queued. One mutex is held for the whole of a report, a second guards the time and flag of the
 * automatic ones, and a third guards the replaceable clock.
 */
#include "app/support/tolvanesupport.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/tolvaneconstants.h"
#include "api/accountinfos.h"
#include "api/apifunctions.h"
#include "api/proxy_target.h"
#include "api/reportupload.h"
#include "api/supportcredentials.h"
#include "app/support/crashdump.h"
#include "app/support/reportgathering.h"
#include "http/proxy.h"
#include "platform/paths.h"
#include "presync/eventsmanager.h"
#include "storage/configurationmanager.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <iostream>
#include <memory>
#include <vector>

std::mutex TolvaneSupport::reportsaccess;
std::mutex TolvaneSupport::automaticreportaccess;
// Default-constructed as not_a_date_time, which stands for no automatic report sent yet in this
// process.
boost::posix_time::ptime TolvaneSupport::lastautomaticreport;
// True from the moment an event is queued until notify_automatic_report_sent is called; while it
// is true, further automatic requests are dropped.
bool TolvaneSupport::automaticreportinprogress = false;

namespace {

// 1440 minutes are 24 hours.
constexpr long AUTOMATIC_REPORT_MINUTES = 1440;

// Separate from the two report mutexes because `now()` is called while one of them is held.
std::mutex clock_mutex;
TolvaneSupport::clock installed_clock;

void status(const std::string& text, LoggingLevel level)
{
    logger::get_instance()->log(text, level, guilogging::STATUS);
}

void quiet(const std::string& text, LoggingLevel level)
{
    logger::get_instance()->log(text, level, guilogging::NO_GUI);
}

std::string tr(const std::string& key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

// Top-level files of the folder, hidden ones left out.
std::vector<QFileInfo> files_of(const std::string& folder)
{
    // QDir::System also lists pipes, sockets and broken links, and links to files are listed too.
    // That does no harm to the report, because take_file accepts regular files only and follows no
    // link.
    const QFileInfoList list =
        QDir(QString::fromStdString(folder)).entryInfoList(QDir::Files | QDir::System, QDir::Name);
    return std::vector<QFileInfo>(list.begin(), list.end());
}

// Puts each file under its own name directly into `report`, which must end in "/". A file that is
// refused is noted on the console and does not stop the others. `left_out` is compared with the
// whole name, case included.
void take_folder(const std::string& folder, const std::string& report, const std::vector<std::string>& forms,
                 const char* done, const char* failed, const std::vector<std::string>& left_out)
{
    for (const QFileInfo& entry : files_of(folder)) {
        const std::string name = entry.fileName().toStdString();
        if (std::find(left_out.begin(), left_out.end(), name) != left_out.end())
            continue;
        const std::string source = entry.absoluteFilePath().toStdString();
        const bool taken = reportgathering::take_file(source, report + name, forms);
        std::cout << (taken ? done : failed) << source << std::endl;
    }
}

std::string folder_name(const std::string& user, const boost::posix_time::ptime& moment,
                        const std::string& reason)
{
    // User "ana" with reason "crash" gives "ana-<date>-crash"; with an empty reason there is no
    // trailing dash.
    std::string name = user + "-" + conversions::date_to_string(moment, "%d_%m_%Y-%H_%M_%S");
    if (!reason.empty())
        name += "-" + reason;
    return name;
}

// Ends a report that failed after its folder was made.
bool give_up(const std::string& report, bool showProgress, const std::string& why)
{
    // The result is always false, so a caller can return this call directly.
    quiet(why, LoggingLevel::INFO);
    if (showProgress)
        status(tr("TV_GUI_SEND_LOG_ERROR_MSG"), LoggingLevel::ERROR);
    genericfilesystem::delete_file_or_folder(report, false);
    return false;
}

// A fresh, private report folder (no trailing "/"), or "" when it cannot be made.
std::string fresh_report_folder()
{
    std::string report = filesystem::get_reports_folder();
    // "/a/reports//" becomes "/a/reports"; the size test keeps a lone "/" from being emptied.
    while (report.size() > 1 && report.back() == '/')
        report.pop_back();
    // Files left by an earlier report must not be compressed into this one.
    genericfilesystem::delete_file_or_folder(report, false);
    return platform::ensure_private_directory(report) ? report : std::string();
}

// Each step needs the one before: the proxy settings precede the first request, the account
// information needs the login, and the upload needs a root folder from that information. The first
// step that fails ends the report through give_up.
bool upload(const std::string& report, const userconfig& config, const std::string& name, bool showProgress)
{
    apifunctions client(true, supportcredentials::host(), supportcredentials::port());
    proxy_target target{client};
    // The detection address is on the support host, so the proxy is worked out for the server that
    // the client will really talk to.
    Proxy::applyConfig(config.proxy, target,
                       "https://" + supportcredentials::host() + ":" +
                           std::to_string(supportcredentials::port()) + tolvaneconstants::SUPPORT_API_PATH +
                           "/proxy_detect",
                       tolvaneconstants::PLATFORM_VERSION_HEADER);
    if (client.authenticate("", supportcredentials::login(), supportcredentials::password()) != 0)
        return give_up(report, showProgress, "[LOG] erreur export : impossible de se connecter");
    // The unique_ptr takes over the returned account and keeps it alive until the upload, which
    // uses its first root.
    const std::unique_ptr<accountinfos> account(client.get_account_infos().first);
    if (!account)
        return give_up(report, showProgress, "[LOG] erreur export : informations de compte invalides");
    if (account->roots.empty())
        return give_up(report, showProgress, "[LOG] erreur export : pas de dossiers racines");
    const bool sent = client.upload_bug_report(report, true, account->roots.front(), config.apiHost,
                                               config.username + "_" + config.accountid, name);
    if (showProgress)
        status(tr(sent ? "TV_GUI_SEND_LOG_DONE" : "TV_GUI_SEND_LOG_ERROR_MSG"),
               sent ? LoggingLevel::INFO : LoggingLevel::ERROR);
    return sent;
}

} // namespace

// The clock runs with the mutex held, so an installed clock must not call `now()` or `set_clock()`
// itself; that would deadlock.
boost::posix_time::ptime TolvaneSupport::now()
{
    std::lock_guard<std::mutex> lock(clock_mutex);
    return installed_clock ? installed_clock() : boost::posix_time::microsec_clock::local_time();
}

// An empty function brings back the system's local time.
void TolvaneSupport::set_clock(clock now)
{
    std::lock_guard<std::mutex> lock(clock_mutex);
    installed_clock = std::move(now);
}

// Holds `reportsaccess` from start to end, so a second caller waits until the first report is
// finished. Returns true only if the upload succeeded; a refused log, configuration file or dump
// does not make it fail.
bool TolvaneSupport::send_bug_report(bool showProgress, const std::string& reason, const std::string& details)
{
    std::lock_guard<std::mutex> lock(reportsaccess);
    const userconfig config = configurationmanager::get_instance()->get_config();
    const std::string report = fresh_report_folder();
    if (report.empty())
        return false;
    const std::string into = report + "/";
    // Every file is checked for secrets here, before it is compressed.
    const std::vector<std::string> forms = reportupload::stored_forms(reportupload::current_secrets());
    take_folder(filesystem::get_application_base_directory() + "Logs", into, forms,
                "copy log : ", "ERROR LOG : ", {});
    // The two named files are left out of the report altogether, not masked.
    take_folder(filesystem::get_config_directory(), into, forms, "copy config : ", "ERROR CONFIG : ",
                {tolvaneconstants::TCP_SERVER_INFO_FILE_NAME, tolvaneconstants::STATES_INFO_FILE_NAME});
    if (showProgress)
        status(tr("TV_GUI_LOG_COMPRESSION_MSG"), LoggingLevel::INFO);
    // Remembers only the dumps that made it into the report. One that was refused is not in the
    // list and so stays on disk after a successful upload.
    std::vector<std::string> dumps;
    for (const std::string& dump : crashdump::crash_dumps_available())
        if (reportgathering::take_file(dump, into + genericfilesystem::get_file_name(dump), forms))
            dumps.push_back(dump);
    if (!details.empty())
        reportgathering::write_text(into + tolvaneconstants::REPORT_FILE_NAME, details, forms);
    // Has to follow the last file written into the folder, since only what is there by now gets
    // compressed.
    if (!miscmethods::compress_all_files_in_folder(report, tolvaneconstants::REPORT_ARCHIVE_EXTENSION,
                                                   true)) {
        quiet("[LOG] Impossible d'envoyer le rapport : erreur de compression des donnees",
              LoggingLevel::ERROR);
        genericfilesystem::delete_file_or_folder(report, false);
        return false;
    }
    if (showProgress)
        status(internationalizationmanager::get_instance()->get_translation_for(
                   "TV_GUI_SEND_LOG_MSG",
                   conversions::data_size_uintmax_to_string(genericfilesystem::get_folder_size(report))),
               LoggingLevel::INFO);
    // The name takes its time here, after gathering and compressing, not at the start of the call.
    const bool sent = upload(report, config, folder_name(config.username, now(), reason), showProgress);
    // After a failed upload the dumps stay in their folder, so the next report can take them
    // again.
    if (sent)
        crashdump::clean_crash_dumps(dumps);
    genericfilesystem::delete_file_or_folder(report, false);
    return sent;
}

// Tests the mutex instead of a flag and returns at once. It must not be called from the thread
// that is sending, because trying a std::mutex one already holds is undefined.
bool TolvaneSupport::isSendingReport()
{
    std::unique_lock<std::mutex> lock(reportsaccess, std::try_to_lock);
    return !lock.owns_lock();
}

// Only queues a report; the checks run from the cheapest to the one that needs the configuration.
// A request that fails a check is dropped, not kept for later.
void TolvaneSupport::automatic_report(const std::string& reason, const std::string& details)
{
    std::lock_guard<std::mutex> lock(automaticreportaccess);
    if (automaticreportinprogress)
        return;
    // With a report sent 23 hours ago, 1380 minutes are below 1440 and the request is dropped;
    // after exactly 1440 it passes.
    if (!lastautomaticreport.is_not_a_date_time() &&
        now() - lastautomaticreport < boost::posix_time::minutes(AUTOMATIC_REPORT_MINUTES))
        return;
    const userconfig config = configurationmanager::get_instance()->get_config();
    // Needs both a configured host and the user's consent to reports.
    if (config.apiHost.empty() || !config.acceptReports)
        return;
    // Set under the same lock as the checks, so two threads cannot both queue a report.
    automaticreportinprogress = true;
    eventsmanager::get_instance()->add_event(new evuploadbugreport(1, reason, details));
}

// Must follow every queued automatic report, failed ones included, or the flag would block all
// later ones. A failure leaves the last time unchanged, so the next request need not wait another
// 24 hours because of it.
void TolvaneSupport::notify_automatic_report_sent(bool sent)
{
    std::lock_guard<std::mutex> lock(automaticreportaccess);
    if (sent)
        lastautomaticreport = now();
    automaticreportinprogress = false;
}
