#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The registration file's whole text, read once.  A registration handed over through a pipe
// (a shell's process substitution, /dev/stdin) can be read only once, and its first line
// decides which reader takes the text; reading the file again would find only what the
// first look left.

// No matrix or linear transform file comes near this size; the bound keeps an endless
// source such as a device from filling the memory.
constexpr size_t kLargestRegistrationFileBytes = size_t(16) << 20;

// Reads the whole file at `path` into *text, a text saved with a byte order mark as UTF-8
// without it (decodeMarkedText).  Nothing when it was read; else the reason it could not be
// opened or read, or that it holds more than kLargestRegistrationFileBytes.
std::optional<std::string> readRegistrationBytes(const char* path, std::string* text);

// The text of the file at `path`.  Nothing, with one line on standard error, when it is
// missing or a folder ("Matrix not found!"), cannot be read, or holds more than
// kLargestRegistrationFileBytes.
std::optional<std::string> readRegistrationFile(const char* path);
