/*
 * Converts a bandwidth limit between the record's bytes per second and the page's whole KB/s.
 */
#include "gui/settings/bandwidthunits.h"

#include <cmath>
#include <limits>

namespace bandwidthunits {

int to_kilobytes(bool limited, double bytesPerSecond)
{
    // The negated test also turns away NaN.
    if (!limited || !(bytesPerSecond > 0))
        return 0;
    const double kilobytes = std::floor(bytesPerSecond / 1024.0);
    // Casting a double beyond int's range is undefined, so larger rates stop at the int maximum.
    if (kilobytes >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(kilobytes);
}

void apply_kilobytes(int kilobytes, bool& limited, double& bytesPerSecond)
{
    if (kilobytes <= 0) {
        limited = false;
        return;
    }
    limited = true;
    bytesPerSecond = static_cast<double>(kilobytes) * 1024.0;
}

} // namespace bandwidthunits
