// Dates and number conversions read from the platform and the databases.
#include "MiscClasses/conversions.h"
#include "MiscClasses/dualdate.h"
#include "fuzz/fuzz_input.h"

#include <boost/date_time/posix_time/posix_time.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    dualdate date(input);
    const boost::posix_time::ptime moment = date.get_ptime();
    // Whatever was read turns back into text.
    dualdate back(moment);
    back.get_string();
    if (!moment.is_special())
        FUZZ_CHECK(moment.date().year() <= 9999);
    try {
        conversions::string_to_uint(input);
        // An unsigned number never comes from a negative text.
        const std::string::size_type first = input.find_first_not_of(" \t\n\v\f\r");
        FUZZ_CHECK(first == std::string::npos || input[first] != '-');
    } catch (const std::exception&) {
    }
    try {
        conversions::string_to_uintmax(input);
    } catch (const std::exception&) {
    }
    try {
        conversions::string_to_double(input);
    } catch (const std::exception&) {
    }
    return 0;
}
