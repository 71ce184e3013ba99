#pragma once

// The version of this client, as the banner and the local servers give it.
inline constexpr const char* client_version = "2.1.25.0";
