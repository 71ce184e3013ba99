#include "api/apiresponse.h"

ApiResponse api_response_for_status(unsigned int status)
{
    switch (status) {
    case 200:
    case 201:
    case 204:
        return Ok;
    case 404:
        return NotFound;
    case 403:
        return Forbidden;
    case 423:
        return Locked;
    case 507:
        return InsufficientStorage;
    case 422:
        return InvalidName;
    case 402:
        return PaymentRequired;
    case 401:
        return InvalidToken;
    case 0:
        return NoAnswer;
    default:
        return OtherError;
    }
}

ApiResponse transfer_failure_for_status(unsigned int status)
{
    if (status >= 500 && status < 600 && status != 507)
        return ServerError;
    return api_response_for_status(status);
}
