#pragma once

#include "MiscClasses/apiresponse_code.h"

// The usual reading of an HTTP status: 200/201/204 ok, 404, 403, 423, 507,
// 422, 402, 401, no answer (0), anything else OtherError.
ApiResponse api_response_for_status(unsigned int status);

// Why a transfer request failed, for the retry of its event: no answer
// (none came, or the connection was cut), the platform's own failure (5xx,
// 507 excepted: a quota), or the usual reading of the status.
ApiResponse transfer_failure_for_status(unsigned int status);
