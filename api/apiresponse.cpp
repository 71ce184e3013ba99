/*
 * Turns HTTP statuses into ApiResponse values, with a separate rule for failed transfers.
 */
#include "api/apiresponse.h"

#include "api/http_status_map.h"

ApiResponse api_response_for_status(unsigned int status)
{
    return usual_result(status);
}

ApiResponse transfer_failure_for_status(unsigned int status)
{
    // 503 gives ServerError, while 507, insufficient storage, keeps its usual result.
    if (status >= 500 && status < 600 && status != 507)
        return ServerError;
    return usual_result(status);
}
