#pragma once

// libcurl's (and OpenSSL's) process-wide set-up, made at the start of main
// before any thread exists, as libcurl asks. OpenSSL's own end then runs at
// exit after every pool joined by a static's destructor, so the per-thread
// state of those pools' threads is freed rather than left behind.
namespace http {

void global_init();

} // namespace http
