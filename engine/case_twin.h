#pragma once

#include <string>

// Two names of one folder that differ only in letter case are one name on
// the platform: a second upload under the other case would become a new
// version of the first file. Of two such twins on disk, the one the platform
// already has wins; when it has neither, the older one (then the smaller
// name) does. Names that differ only in Unicode composition are one name
// too: a spelling made after its composed (NFC) twin, the platform's form,
// gives way to it.
namespace case_twin {

// The twin `path` must give way to; "" when none.
std::string winner_over(int task, const std::string& path);

// Whether the two paths spell one name in two Unicode compositions.
bool composition_twins(const std::string& a, const std::string& b);

} // namespace case_twin
