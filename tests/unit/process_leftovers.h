#pragma once

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/wait.h>

// What runs in child processes can leave behind in this one.
namespace quorlyn_test {

inline int countDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr)
        ++count;
    if (dir != nullptr)
        closedir(dir);
    return count;
}

// Mappings of the files shared with children and of the shared progress records.
inline int countSharedMappings() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("child-shared-memory") != std::string::npos ||
            line.find("/dev/zero") != std::string::npos)
            ++count;
    return count;
}

// A child that ended without being collected, or one still running.
inline bool hasChildLeft() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD;
}

} // namespace quorlyn_test
