/*
 * Turns a platform URL into host, port and TLS flag, and reconciles that address with the
 * configuration in the client's database. parse() has to run first, since apply() compares and
 * stores the address without checking it. apply() writes in two cases: nothing is stored yet, or
 * the stored host and port move from HTTP to HTTPS. It fills tasks and configured on every path.
 */
#include "tools/firstrun/clientconfig.h"

#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"

#include <QHostAddress>
#include <QUrl>
#include <memory>

// out is written only once every check has passed, and why only on refusal.
bool clientconfig::parse(const std::string& url, address& out, std::string& why)
{
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != "https" && scheme != "http")) {
        why = "not an http(s) address";
        return false;
    }
    if (!parsed.userInfo().isEmpty() || (!parsed.path().isEmpty() && parsed.path() != "/") ||
        parsed.hasQuery() || parsed.hasFragment()) {
        why = "only a scheme, a host and a port are expected";
        return false;
    }
    const QString host = parsed.host();
    // QHostAddress reads numeric addresses and looks up no names, so localhost is mapped by hand;
    // another host name gives a null address, which is not loopback and is refused over HTTP.
    const QHostAddress numeric(host == "localhost" ? QStringLiteral("127.0.0.1") : host);
    if (scheme == "http" && !numeric.isLoopback()) {
        why = "plain http only to this machine (127.0.0.1, ::1 or localhost)";
        return false;
    }
    out.host = host.toStdString();
    out.tls = scheme == "https";
    out.port = static_cast<unsigned int>(parsed.port(out.tls ? 443 : 80));
    return true;
}

clientconfig::outcome clientconfig::apply(const address& wanted, const std::string& login,
                                          const first_task& task, std::size_t& tasks, std::string& configured)
{
    databasesynchronisation* database = databasesynchronisation::get_instance();
    const std::unique_ptr<userconfig> stored = database->get_config();
    if (stored) {
        tasks = stored->tasks.size();
        configured = stored->platform_url();
        // The port must match too: a stored HTTP default of 80 against a wanted HTTPS default of
        // 443 is another platform, while 8080 on both sides can reach the TLS switch below.
        if (stored->apiHost != wanted.host || stored->port != wanted.port)
            return outcome::other_platform;
        if (stored->useSsl == wanted.tls)
            return outcome::same_platform;
        // The same local platform, now over TLS: only ever from plain HTTP to HTTPS.
        if (!wanted.tls)
            return outcome::other_platform;
        stored->useSsl = true;
        if (!database->set_config(stored.get()))
            return outcome::failed;
        configured = stored->platform_url();
        return outcome::same_platform;
    }
    userconfig fresh;
    fresh.apiHost = wanted.host;
    fresh.port = wanted.port;
    fresh.useSsl = wanted.tls;
    fresh.username = login;
    configured = fresh.platform_url();
    tasks = 0;
    if (task.local_folder.empty() || task.remote_folder_id <= 0)
        return outcome::no_task;
    syncjob job;
    job.local_folder = task.local_folder;
    job.remote_folder_id = task.remote_folder_id;
    job.sync_mode = syncmode::TwoWays;
    job.override_mode = brinx::override_mode::OverrideAuto;
    fresh.tasks.push_back(job);
    tasks = 1;
    if (!database->set_config(&fresh))
        return outcome::failed;
    // The folder selection: the task's platform folder is synchronised in
    // full (without it every folder would only be a placeholder).
    const std::unique_ptr<userconfig> saved = database->get_config();
    // The task is read back for its id, as job was given none here.
    if (!saved || saved->tasks.size() != 1 ||
        !database->addSyncFolders(saved->tasks.front().id, {task.remote_folder_id}))
        return outcome::failed;
    return outcome::written;
}
