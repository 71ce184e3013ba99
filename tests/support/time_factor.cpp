#include "tests/support/time_factor.h"

#include <cmath>
#include <cstdlib>

namespace ruvedtest {

double time_factor_from(const char* text)
{
    if (text == nullptr || *text == '\0')
        return 1.0;
    char* end = nullptr;
    const double factor = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(factor) || factor < 1.0)
        return 1.0;
    return factor;
}

double time_factor()
{
    // Read once: tests change other variables of the environment while
    // threads that wait are running.
    static const double factor = time_factor_from(std::getenv("RUVED_TEST_TIME_FACTOR"));
    return factor;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit)
{
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
        std::ceil(static_cast<double>(limit.count()) * time_factor())));
}

} // namespace ruvedtest
