// The start-up steps the initialisation calls, and the stop of the threads
// they start.
#include "lifecycle/applicationinitialisation.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/cronmanager.h"
#include "MiscClasses/folderrights.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/macoswrapper.h"
#include "MiscClasses/stoprequest.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"
#include "api/runtimecontext.h"
#include "app/startup/frepeat.h"
#include "app/startup/signinpause.h"
#include "app/startup/startupseams.h"
#include "app/startup/startupshell.h"
#include "app/startup/taskretry.h"
#include "app/update/updatetask.h"
#include "engine/FolderWatcher.h"
#include "http/connectionspeedmanager.h"
#include "ipc/appgroupservice.h"
#include "ipc/externalconfig.h"
#include "ipc/overlayhelper.h"
#include "model/brindlecovelocks.h"
#include "presync/pollermanager.h"
#include "presync/threadmanagement.h"
#include "storage/configurationmanager.h"
#include "storage/eventnumbershandler.h"
#include "storage/userconfig.h"
#include "transfer/lan/lan_manager.h"

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>

namespace {

// The first three refusals each wait 20 seconds and try again; the fourth brings up the password
// question.
constexpr int refusals_before_question = 3;
constexpr std::uint32_t refused_wait_ms = 20000;
constexpr std::uint32_t error_wait_ms = 3000;

template <typename... Args> std::string tr(const std::string& key, const Args&... args)
{
    return internationalizationmanager::get_instance()->get_translation_for(key, args...);
}

void log_at(const std::string& text, LoggingLevel level, guilogging::guilogging gui = guilogging::NO_GUI)
{
    logger::get_instance()->log(text, level, gui);
}

// What the start-up started, for its stop at exit.
struct started
{
    // Guards the three members below, which the start-up fills and stop_started_threads empties.
    std::mutex mutex;
    // The thread below works on this object through a plain pointer, so it must stay alive until
    // that thread is joined.
    std::unique_ptr<eventnumbershandler> numbers;
    std::unique_ptr<boost::thread> numbers_thread;
    bool servers = false;
};

started& threads()
{
    static started instance;
    return instance;
}

// Atomic, so it can be read from other threads without a lock.
std::atomic<bool> lock_type_set{false};

} // namespace

bool lock_type_from_server_config()
{
    return lock_type_set.load();
}

void set_lock_type_from_server_config(bool done)
{
    lock_type_set.store(done);
}

// A limit that is switched off in the settings is not passed on; whatever the speed manager holds
// then stays.
void applicationinitialisation::init_transfer_speed(const userconfig& config)
{
    ConnectionSpeedManager* speed = ConnectionSpeedManager::get_instance();
    if (config.limitUpload)
        speed->set_upload_limit(config.maxUpload);
    if (config.limitDownload)
        speed->set_download_limit(config.maxDownload);
}

// With the helper off, the location of the states cache is withdrawn early. With it on, the
// location is published only at the end of the start-up, by activate_overlays.
void applicationinitialisation::init_overlays(const userconfig& config)
{
    if (!config.helper)
        externalconfig::delete_states_cache_location();
}

// The exchange runs only when the stored settings turn it on (off by default).
void applicationinitialisation::init_lan_sync(const userconfig& config)
{
    lan::start_with_settings(*lan::manager::get_instance(), config.lan, config.apiHost);
}

// Returns true once the manager is connected and api holds its client. False means that a pause
// was cut short or that the password was refused and no reset followed.
bool applicationinitialisation::init_connection(const userconfig& config, apifunctions& api)
{
    apimanager* manager = apimanager::get_instance();
    const unsigned int state = manager->get_connection_state();
    // A manager that is already connected, paused or without tasks skips the sign-in, but the
    // client and account id below are still brought up to date.
    if (state != brinx::connectionstate::connected && state != brinx::connectionstate::connected_paused &&
        state != brinx::connectionstate::connected_no_task) {
        logger::log(tr("TV2_AUTHENTICATION", config.username));
        // Other errors do not reset this count: two refusals, a network error and another refusal
        // make three.
        int refusals = 0;
        for (;;) {
            // One attempt per call: the retries are ours, so the quit can end them.
            const int answer = manager->connect(configurationmanager::get_instance(), false);
            if (answer == 0) {
                logger::log(tr("TV2_AUTHENTICATION_DONE"));
                break;
            }
            if (answer == 1 && refusals < refusals_before_question) {
                ++refusals;
                if (!signin_pause()(refused_wait_ms))
                    return false;
                continue;
            }
            if (answer == 1) {
                // A yes starts the count again, which gives three more waits before the next
                // question. A no ends the sign-in with the error shown.
                if (businessmethods::ask_password_reset()) {
                    refusals = 0;
                    continue;
                }
                log_at(tr("TV_GUI_CONNECTING_LOGINPASSWORD_ERROR") +
                           tr("TV_GUI_CONNECTING_LOGINPASSWORD_ERROR2"),
                       LoggingLevel::ALL, guilogging::ERROR);
                log_at(tr("TV2_AUTHENTICATION_ERROR"), LoggingLevel::ERROR);
                return false;
            }
            // Any other answer is retried after 3 seconds for as long as it takes; only a stop
            // during the pause ends this.
            logger::warning_log("Erreur de connexion, status=" + std::to_string(answer) +
                                ", nouvelle tentative dans " + std::to_string(error_wait_ms) + " ms");
            if (!signin_pause()(error_wait_ms))
                return false;
        }
    }
    const accountinfos account = manager->get_account();
    api = manager->get_api();
    logger::log(tr("TV2_AUTHENTICATION_INFOS", account.login));
    // Written only while no id is stored, so a later sign-in does not replace the id already
    // there.
    if (config.accountid.empty()) {
        configurationmanager::get_instance()->set_accountId(account.id);
        configurationmanager::get_instance()->save_config_file();
    }
    return true;
}

// Fetches the platform's configuration, with no attempt limit, and hands it to the parts that
// depend on it. On false nothing has been set.
bool applicationinitialisation::init_server_config(const apifunctions& api, after_attempt* callback)
{
    serverconfig* const none = nullptr;
    // Takes ownership of the object the client returns. The values rejected on the way are null,
    // so only the last one ever needs freeing.
    std::unique_ptr<serverconfig> read(frepeat::repeat<serverconfig*>(
        [&api] { return api.get_server_config(); }, none, true, 0, 50, callback));
    if (!read)
        return false; // stopped before the platform answered
    // From here on both holders below share one read-only object, which lives as long as either
    // keeps it.
    const std::shared_ptr<const serverconfig> config(read.release());
    setServerConfig(config);
    runtimecontext::set_server_config(config);
    brinx::ntfs::set_server_rights(config->rights ? brinx::ntfs::server_rights::on
                                                  : brinx::ntfs::server_rights::off);
    brindlecovelocks::get_instance()->set_lock_type(config->lock_read);
    // Set after the lock type itself, so whoever reads true finds the type in place.
    set_lock_type_from_server_config(true);
    return true;
}

void applicationinitialisation::init_configuration_updater()
{
    std::lock_guard<std::mutex> lock(threads().mutex);
    // A running updater is left alone. stop_started_threads clears the pointer, after which a new
    // call starts a fresh thread.
    if (threads().numbers_thread)
        return;
    threads().numbers = std::make_unique<eventnumbershandler>();
    // The thread gets the plain pointer because the owning pointer is moved at stop; the object's
    // address does not change with that move.
    eventnumbershandler* const handler = threads().numbers.get();
    threads().numbers_thread = std::make_unique<boost::thread>([handler] { handler->start_working(); });
}

void applicationinitialisation::activate_overlays(bool helper_on)
{
    if (helper_on)
        externalconfig::set_states_cache_location(filesystem::get_states_cache_db_location());
}

void applicationinitialisation::init_tcp_server(const std::vector<syncjob>& tasks)
{
    const std::shared_ptr<localservers> servers = localservers_slot().get();
    if (servers) {
        // Started outside the mutex, so a slow start does not block the stop. The flag is set only
        // after start has returned.
        servers->start(tasks);
        std::lock_guard<std::mutex> lock(threads().mutex);
        threads().servers = true;
    }
    // Right after the command server: the file-manager extension's channel.
    if (const std::shared_ptr<appgroupservice> appgroup = appgroupservice_slot().get())
        appgroup->start(tasks);
}

void applicationinitialisation::register_tasks_overlays(const std::vector<syncjob>& tasks, bool helper_on)
{
    int major = 0, minor = 0, patch = 0;
    macoswrapper::get_mac_os_x_version(major, minor, patch);
    std::cout << "OS Version is: " << major << "." << minor << "." << patch << std::endl;
    // The system version is printed either way, but without overlay support nothing is sent.
    if (!overlayhelper::supported())
        return;
    std::vector<std::string> folders;
    for (const syncjob& task : tasks)
        folders.push_back(task.local_folder);
    overlayhelper::send(
        overlayhelper::startup_sequence(macoswrapper::get_user_directory(), folders, helper_on));
}

bool applicationinitialisation::firstStartOrUpdate(std::vector<syncjob>)
{
    return true;
}

void applicationinitialisation::init_crons()
{
    cronmanager::get_instance()->start_cron_thread();
    // Owned by the cron thread from here on.
    cronmanager::get_instance()->add_task(new updatetask(boost::posix_time::minutes(180), 0));
}

// Stops what the start-up started, sources of new work first: later tries, crons, the numbers
// thread, the local servers and watchers, and at last the pipeline's threads.
void applicationinitialisation::stop_started_threads()
{
    // Comes first because it ends the pauses of the retry loops at once. Without it, a join below
    // could wait out a pause of up to three minutes.
    stoprequest::instance().request();
    // Before the watchers stop: a later start of a task adds one.
    taskretry::join_later_tries();
    cronmanager::get_instance()->stop_cron_thread();
    std::unique_ptr<eventnumbershandler> numbers;
    std::unique_ptr<boost::thread> numbers_thread;
    bool servers = false;
    {
        // The handles are moved out under the mutex and joined after it is released, so nobody
        // waits for the lock during a join. A second call finds them empty and skips the join.
        std::lock_guard<std::mutex> lock(threads().mutex);
        numbers = std::move(threads().numbers);
        numbers_thread = std::move(threads().numbers_thread);
        servers = threads().servers;
        threads().servers = false;
    }
    if (numbers_thread) {
        // The request must come before the join, which otherwise waits for a loop that was never
        // told to end. Both pointers are set under one lock, so numbers is valid whenever the
        // thread is.
        numbers->request_stop();
        numbers_thread->join();
    }
    // Stopped only if this start-up started them, whereas the app-group service is stopped
    // whenever one is installed.
    if (servers && localservers_slot().get())
        localservers_slot().get()->stop();
    if (const std::shared_ptr<appgroupservice> appgroup = appgroupservice_slot().get())
        appgroup->stop();
    LocalEventListener::getInstance()->stopAll();
    lan::manager::get_instance()->stop_server();
    // The pipeline's thread owners stop and join whatever they started.
    threadmanagement::dispose();
    pollermanager::dispose();
}
