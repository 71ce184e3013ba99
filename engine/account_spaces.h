#pragma once

// The account's spaces: its root folders on the platform (the private space
// and the others the platform lists), and the company and shared spaces the
// client shows. None of them can be renamed, and the platform keeps them.
namespace account_spaces {

bool is_space(long long id);

// One of the account's root folders on the platform (not a space the client
// makes up).
bool is_platform_root(long long id);

} // namespace account_spaces
