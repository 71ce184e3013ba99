#pragma once

#include "MiscClasses/apiresponse_code.h"

// The usual reading of an HTTP status: 200/201/204 ok, 404, 403, 423, 507,
// 422, 402, 401, no answer (0), anything else OtherError.
ApiResponse api_response_for_status(unsigned int status);
