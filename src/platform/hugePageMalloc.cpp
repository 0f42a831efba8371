/*
 * Restarts the program with glibc's huge page tunable set in its environment, because glibc reads
 * its tunables only at process start.
 */
#include "platform/hugePageMalloc.h"

#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

const char kVariable[] = "GLIBC_TUNABLES=";
const char kTunable[] = "glibc.malloc.hugetlb";

bool isTunables(const char* entry) {
    return std::strncmp(entry, kVariable, sizeof kVariable - 1) == 0;
}

} // namespace

std::optional<std::string> tunablesWithHugePages(const char* tunables) {
    const std::string setting = std::string(kTunable) + "=1";
    if (tunables == nullptr || *tunables == '\0') {
        return setting;
    }
    // The restarted process finds the tunable here and goes on, which ends the cycle; a user's own
    // setting, even =0, is kept likewise.
    if (std::strstr(tunables, kTunable) != nullptr) {
        return std::nullopt;
    }
    // Tunables are separated by colons: "a=1" becomes "glibc.malloc.hugetlb=1:a=1".
    return setting + ":" + tunables;
}

// The environment comes as envp, not through getenv: the C library may not have taken it in
// yet this early.
void restartWithHugePageMalloc(int, char** argv, char** envp) {
#ifdef __GLIBC__
    const char* tunables = nullptr;
    std::vector<char*> environment;
    for (char** entry = envp; *entry != nullptr; ++entry) {
        if (isTunables(*entry)) {
            tunables = *entry + sizeof kVariable - 1;
        } else {
            environment.push_back(*entry);
        }
    }
    const std::optional<std::string> restarted = tunablesWithHugePages(tunables);
    if (!restarted) {
        return;
    }
    std::string entry = kVariable + *restarted;
    // The list points into entry, which must therefore stay unchanged until execve.
    environment.push_back(entry.data());
    environment.push_back(nullptr);
    // Returns only on failure, and the program then carries on with its old environment.
    execve("/proc/self/exe", argv, environment.data());
#else
    (void)argv;
    (void)envp;
#endif
}
