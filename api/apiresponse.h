#pragma once

// Result code shared by the platform operations. Operations start from
// OtherError and set the value for each status they recognise.
enum ApiResponse
{
    Ok = 0,
    NotFound = 1,
    Forbidden = 2,
    AlreadyExists = 3,
    VersionTooOld = 4,
    Locked = 5,
    InsufficientStorage = 6,
    InvalidName = 7,
    PaymentRequired = 8,
    InvalidToken = 9,
    NoAnswer = 10,
    OtherError = 11
};

// The usual reading of an HTTP status: 200/201/204 ok, 404, 403, 423, 507,
// 422, 402, 401, no answer (0), anything else OtherError.
ApiResponse api_response_for_status(unsigned int status);
