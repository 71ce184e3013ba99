#include "ipc/commandserver/taskoverlap.h"

#include "MiscClasses/genericfilesystem.h"
#include "api/apifunctions.h"

#include <QFileInfo>

namespace {

// The folder with its links resolved; "" when it does not exist.
std::string canonical(const std::string& folder)
{
    return QFileInfo(QString::fromStdString(folder)).canonicalFilePath().toStdString();
}

bool nested(const std::string& outer, const std::string& inner)
{
    if (genericfilesystem::is_sub_path(outer, inner, true))
        return true;
    const std::string a = canonical(outer);
    const std::string b = canonical(inner);
    return !a.empty() && !b.empty() && (b == a || (b.compare(0, a.size(), a) == 0 && b[a.size()] == '/'));
}

bool local_overlap(const std::string& one, const std::string& other)
{
    return !one.empty() && !other.empty() && (nested(one, other) || nested(other, one));
}

// Ok: `folder` lies below `root`; NotFound (or another refusal of the
// platform's own) that it does not.
bool remote_below(const apifunctions& api, long long root, long long folder, std::string& why)
{
    const ApiResponse status = api.get_element_path(root, folder, false).second;
    if (status == ApiResponse::Ok) {
        why =
            "dossier distant " + std::to_string(folder) + " dans le dossier distant " + std::to_string(root);
        return true;
    }
    if (status == ApiResponse::OtherError || status == ApiResponse::InvalidToken ||
        status == ApiResponse::NoAnswer || status == ApiResponse::ServerError) {
        why = "imbrication des dossiers distants inconnue";
        return true;
    }
    return false;
}

} // namespace

namespace taskoverlap {

std::string conflict(const std::string& local, long long remote, const std::vector<syncjob>& tasks,
                     const std::vector<std::string>& own_folders, const apifunctions& api)
{
    if (local.empty() || remote <= 0)
        return "dossier local ou distant absent";
    for (const std::string& own : own_folders)
        if (local_overlap(local, own))
            return "dossier local et dossier du programme imbriques : " + own;
    for (const syncjob& task : tasks) {
        if (local_overlap(local, task.local_folder))
            return "dossiers locaux imbriques avec la tache " + std::to_string(task.id);
        if (remote == task.remote_folder_id)
            return "dossier distant deja synchronise par la tache " + std::to_string(task.id);
    }
    std::string why;
    for (const syncjob& task : tasks)
        if (remote_below(api, task.remote_folder_id, remote, why) ||
            remote_below(api, remote, task.remote_folder_id, why))
            return why + " (tache " + std::to_string(task.id) + ")";
    return std::string();
}

} // namespace taskoverlap
