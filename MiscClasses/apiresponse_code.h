#pragma once

// Result code shared by the platform operations and the layers below the API
// client that report one. Operations start from OtherError and set the value
// for each status they recognise.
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
    OtherError = 11,
    // The platform failed (5xx other than 507): the same request may pass later.
    ServerError = 12
};
