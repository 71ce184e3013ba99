// The path helpers, with the containment invariant: what is inside the base
// gives a relative path that never climbs out of it.
#include "MiscClasses/genericfilesystem.h"
#include "fuzz/fuzz_input.h"
#include "model/FolderInfoCustom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> parts = fuzzinput::fields(fuzzinput::text(data, size), '\n', 2);
    const std::string base = "/fuzz-base-that-does-not-exist/" + parts[0];
    const std::string path = parts.size() > 1 ? "/fuzz-base-that-does-not-exist/" + parts[1] : parts[0];
    const bool inside = genericfilesystem::is_sub_path(base, path, false);
    const std::string relative = genericfilesystem::remove_base_from_absolute_path(base, path);
    if (inside) {
        FUZZ_CHECK(!relative.empty());
        for (const std::string& name : fuzzinput::fields(relative, '/', 4096))
            FUZZ_CHECK(name != ".." && name != "." && !name.empty());
        // Bytes are kept: the relative part is the tail of the resolved path.
        const std::string resolved = genericfilesystem::resolve_dots(path);
        FUZZ_CHECK(resolved.size() >= relative.size() &&
                   resolved.compare(resolved.size() - relative.size(), relative.size(), relative) == 0);
    }
    genericfilesystem::resolve_dots(path);
    genericfilesystem::make_normalized_path(path);
    if (genericfilesystem::is_safe_name(parts[0])) {
        // A safe name stays one entry of its parent.
        const QString child = childPath(QStringLiteral("/parent"), parts[0]);
        FUZZ_CHECK(child.startsWith(QStringLiteral("/parent/")));
        FUZZ_CHECK(genericfilesystem::remove_base_from_absolute_path("/parent", "/parent/" + parts[0]) ==
                   parts[0]);
    }
    return 0;
}
