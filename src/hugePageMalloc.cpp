/*
 * Turns on huge pages for glibc's malloc by setting a tunable in the environment and executing the
 * program again, since glibc reads tunables only at process start. The restarted process finds the
 * tunable already present and returns at once, which prevents an endless loop.
 */
#include "hugePageMalloc.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

const char kVariable[] = "GLIBC_TUNABLES";
const char kTunable[] = "glibc.malloc.hugetlb";

} // namespace

std::optional<std::string> tunablesWithHugePages(const char* tunables) {
    const std::string setting = std::string(kTunable) + "=1";
    if (tunables == nullptr || *tunables == '\0') {
        return setting;
    }
    if (std::strstr(tunables, kTunable) != nullptr) {
        return std::nullopt;
    }
    // With "a=2" already set, the result is "glibc.malloc.hugetlb=1:a=2".
    return setting + ":" + tunables;
}

void restartWithHugePageMalloc(char** argv) {
#ifdef __GLIBC__
    const char* tunables = std::getenv(kVariable);
    const std::optional<std::string> restarted = tunablesWithHugePages(tunables);
    if (!restarted) {
        return;
    }
    // Copied because setenv may invalidate the pointer from getenv.
    const std::optional<std::string> previous =
        tunables == nullptr ? std::nullopt : std::optional<std::string>(tunables);
    if (setenv(kVariable, restarted->c_str(), 1) != 0) {
        return;
    }
    execv("/proc/self/exe", argv);
    // Still here: the environment goes back to what it was.
    if (previous) {
        setenv(kVariable, previous->c_str(), 1);
    } else {
        unsetenv(kVariable);
    }
#else
    (void)argv;
#endif
}
