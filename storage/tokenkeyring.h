#pragma once

#include "storage/userconfig.h"

// The access and refresh tokens in the desktop keyring (the session's Secret
// Service) when one answers; config.db then holds no usable token. Without a
// keyring they stay in config.db (a 0600 file in a 0700 folder), said once in the log.
namespace tokenkeyring {

// Before a save: puts the configuration's tokens into the keyring (an empty
// token removes its entry). True when that worked and the columns must stay empty.
bool keep_in_keyring(const userconfig& config);

// After a read whose token columns were empty: the tokens from the keyring.
void fill_from_keyring(userconfig& config);

} // namespace tokenkeyring
