#include "engine/case_twin.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "model/folders_manager.h"

#include <QString>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace {

QString folded(const std::string& name)
{
    return QString::fromStdString(conversions::utf8_to_utf8formc(name)).toCaseFolded();
}

bool onPlatform(int task, const std::string& path)
{
    return folders_manager::get_instance()->get_path_id(task, path, true, true, true) != 0;
}

// Older first, then the smaller name: the same answer from either twin.
std::tuple<long long, long long, std::string> age(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0)
        return {0, 0, path};
    return {static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec), path};
}

} // namespace

namespace case_twin {

std::string winner_over(int task, const std::string& path)
{
    // Looked at first: the lookups by composed key take the composed
    // twin's platform entry for this one's. The name as it is on disk.
    const std::string::size_type slash = path.rfind('/');
    const std::string disk_name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (conversions::utf8_to_utf8formc(disk_name) != disk_name) {
        const std::string composed = path.substr(0, slash + 1) + conversions::utf8_to_utf8formc(disk_name);
        // Made after its composed twin was there. Made first, it goes the
        // road of a name made on both sides at once (kept under another name).
        struct stat st
        {
        };
        if (::lstat(composed.c_str(), &st) == 0 && age(composed) < age(path))
            return composed;
    }
    if (onPlatform(task, path))
        return {};
    const std::string name = genericfilesystem::get_file_name(path);
    const std::string nfc = conversions::utf8_to_utf8formc(name);
    const QString key = folded(name);
    const std::string parent = genericfilesystem::get_parent(path);
    std::vector<std::string> entries;
    genericfilesystem::list_folder(parent, entries, false);
    for (const std::string& entry : entries) {
        const std::string other = genericfilesystem::get_file_name(entry);
        if (conversions::utf8_to_utf8formc(other) == nfc || folded(other) != key)
            continue;
        const std::string twin = parent + "/" + other;
        if (onPlatform(task, twin) || age(twin) < age(path))
            return twin;
    }
    return {};
}

bool composition_twins(const std::string& a, const std::string& b)
{
    return a != b && conversions::utf8_to_utf8formc(a) == conversions::utf8_to_utf8formc(b);
}

} // namespace case_twin
