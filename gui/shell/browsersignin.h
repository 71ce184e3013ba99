#pragma once

#include <functional>

// The browser sign-in of the configured account, run on the GUI thread while
// its event loop goes on; true only when new tokens were stored.
using sign_in_runner = std::function<bool()>;

namespace browsersignin {

// The program's: the configuration's account through the platform's page,
// waited for at most limit_ms.
bool run(int limit_ms = 120000);
sign_in_runner program();

} // namespace browsersignin
