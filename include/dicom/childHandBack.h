#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/childProcess.h"
#include "platform/guardedMapping.h"

// The bytes that a child of the import hands back: the samples it read, when it read any, then
// a message packed by a ByteWriter (platform/bytePacking.h), then the message's length. The
// caller finds the message from the end and keeps the samples where they came, page-aligned at
// the start of the bytes, as a record's buffer must be.

// In the child.
class ChildHandBack {
  public:
    explicit ChildHandBack(child_process::Context& context) : context_(context) {}

    // Memory for length bytes of samples written in place, with room after them for a message
    // of up to messageRoom bytes; nullptr when none can be had.
    char* samples(size_t length, size_t messageRoom);
    // The samples written in place take only their first length bytes.
    void keepSamples(size_t length) { samplesLength_ = length; }

    // Hands back the samples written in place, if any, and the message after them. False when
    // the bytes cannot be handed back, or the message exceeds the room.
    bool handBack(const std::string& message);
    // The same for length bytes of samples that the child holds.
    bool handBack(const char* samples, size_t length, const std::string& message);

  private:
    child_process::Context& context_;
    char* samples_ = nullptr;
    size_t samplesLength_ = 0;
    size_t messageRoom_ = 0;
};

// In the caller: the message, with handedBack keeping only the samples in front of it; nothing
// when the bytes do not end in a message.
std::optional<std::string> takeMessage(GuardedMapping* handedBack);
