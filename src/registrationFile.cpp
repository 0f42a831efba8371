/*
 * Reads a registration file whole into a string, up to a size limit, and returns the bytes as they
 * stand in the file. A path that cannot be opened gets one general message; a failure after
 * opening goes through refuse, which names the file.
 */
#include "registrationFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include <sys/stat.h>

namespace {

// A folder opens as a stream on Linux but holds no numbers: treat it as no file at all.
bool isReadableFile(const char* path) {
    struct stat info;
    return path != nullptr && stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

void refuse(const char* path, const std::string& reason) {
    std::cerr << "Registration file " << path << ": " << reason << std::endl;
}

} // namespace

std::optional<std::string> readRegistrationFile(const char* path) {
    std::ifstream file;
    if (isReadableFile(path)) {
        file.open(path, std::ios::binary);
    }
    // A path turned away above leaves the stream closed, so this one test covers it and a failed
    // open alike.
    if (!file.is_open()) {
        std::cerr << "Matrix not found!" << std::endl;
        return std::nullopt;
    }
    std::string text;
    char chunk[1 << 16];
    errno = 0;
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(file.gcount()));
        if (text.size() > kLargestRegistrationFileBytes) {
            refuse(path, "it holds more than " +
                             std::to_string(kLargestRegistrationFileBytes >> 20) +
                             " MiB, more than any matrix or linear transform file does");
            return std::nullopt;
        }
    }
    // Reaching the end sets the fail and end bits but not the bad bit, so only a real read error
    // lands here. An empty file gives an empty string.
    if (file.bad()) {
        refuse(path, errno != 0 ? std::string("it cannot be read: ") + std::strerror(errno)
                                : std::string("it cannot be read"));
        return std::nullopt;
    }
    return text;
}
