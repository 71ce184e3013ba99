#pragma once

// ThreadSanitizer builds only: Qt's own definition of a function that the
// test programs define again around it.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace tsan_support {

template <class Function> Function qt_function(const char* symbol)
{
    void* found = dlsym(RTLD_NEXT, symbol);
    if (!found) {
        std::fprintf(stderr, "tsan support: %s not found in the Qt library\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

} // namespace tsan_support
