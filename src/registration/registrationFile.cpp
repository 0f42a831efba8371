/*
 * Loads a registration file whole into memory, up to a size limit. readRegistrationFile checks the
 * path and prints what went wrong, while readRegistrationBytes does the reading and only hands
 * back its reason, leaving the wording around it to the caller. The bytes go through
 * decodeMarkedText before they are returned.
 */
#include "registration/registrationFile.h"

#include "base/textEncoding.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder opens as a stream on Linux but holds no numbers: treat it as no file at all.
bool isReadableFile(const char* path) {
    struct stat info;
    return path != nullptr && stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

std::optional<std::string> readRegistrationBytes(const char* path, Refusal* refusal) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        *refusal = Refusal{std::string("it cannot be opened: ") + std::strerror(errno)};
        return std::nullopt;
    }
    std::string text;
    char chunk[1 << 16];
    // Cleared so that the message after the loop cannot report an error left by an earlier call.
    errno = 0;
    // The last read falls short and fails, yet still delivers bytes, which gcount reveals: 70000
    // bytes arrive as 65536 and then 4464.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(file.gcount()));
        // Tested after each chunk, so the text outgrows the limit by one chunk at most.
        if (text.size() > kLargestRegistrationFileBytes) {
            *refusal = Refusal{"it holds more than " +
                               std::to_string(kLargestRegistrationFileBytes >> 20) +
                               " MiB, more than any matrix or linear transform file does"};
            return std::nullopt;
        }
    }
    if (file.bad()) {
        *refusal = Refusal{errno != 0 ? std::string("it cannot be read: ") + std::strerror(errno)
                                      : std::string("it cannot be read")};
        return std::nullopt;
    }
    decodeMarkedText(&text);
    return text;
}

std::optional<std::string> readRegistrationFile(const char* path) {
    if (!isReadableFile(path) || access(path, R_OK) != 0) {
        std::cerr << "Matrix not found!" << std::endl;
        return std::nullopt;
    }
    Refusal refusal;
    std::optional<std::string> text = readRegistrationBytes(path, &refusal);
    if (!text) {
        std::cerr << "Registration file " << path << ": " << refusal.reason << std::endl;
    }
    return text;
}
