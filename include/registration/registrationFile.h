#pragma once

#include "base/refusal.h"

#include <cstddef>
#include <optional>
#include <string>

// The registration file's whole text, read once.  A registration handed over through a pipe
// (a shell's process substitution, /dev/stdin) can be read only once, and its first bytes
// decide which reader takes the text; reading the file again would find only what the
// first look left.

// No matrix or linear transform file comes near this size; the bound keeps an endless
// source such as a device from filling the memory.
constexpr size_t kLargestRegistrationFileBytes = size_t(16) << 20;

// The whole text of the file at `path`, a text saved with a byte order mark as UTF-8 without it
// (decodeMarkedText).  Nothing, with *refusal written, when it cannot be opened or read, or
// holds more than kLargestRegistrationFileBytes.
std::optional<std::string> readRegistrationBytes(const char* path, Refusal* refusal);

// The text of the file at `path`.  Nothing, with one line on standard error, when it is
// missing or a folder ("Matrix not found!"), cannot be read, or holds more than
// kLargestRegistrationFileBytes.
std::optional<std::string> readRegistrationFile(const char* path);
