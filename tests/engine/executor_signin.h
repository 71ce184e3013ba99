#pragma once

#include "tools/localplatform/fake_platform.h"

#include <string>

namespace enginetest {

// Signs a new account in to the fake platform and connects the process's
// connection manager with its token (the task folder as its one task).
// Returns the account; its first root is the task's remote root.
ruvedtest::FakeAccount connectToFakePlatform(ruvedtest::FakePlatform& platform,
                                             const std::string& taskFolder);
// Lets the connection manager and the client context go.
void disconnectFromFakePlatform();

} // namespace enginetest
