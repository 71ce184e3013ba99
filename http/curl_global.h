#pragma once

// libcurl's (and OpenSSL's) process-wide set-up, made at the start of main
// before any thread exists, as libcurl asks. OpenSSL's own end then runs at
// exit after every pool joined by a static's destructor, so the per-thread
// state of those pools' threads is freed rather than left behind.
namespace http {

void global_init();

// Frees the calling thread's TLS library state now, as its last act: a
// thread that may still be ending while the program exits would otherwise
// leave that state to an exit-time clean-up that no longer reaches it.
void release_thread_state();

} // namespace http
