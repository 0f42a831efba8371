/*
 * Lays out what a child process hands to its caller: samples, then a message, then the message's
 * length in 8 bytes. The child either reserves memory with samples() and fills it before
 * handBack(), or passes everything in one call. In the caller, takeMessage() reads the length from
 * the end and cuts the message off, leaving the samples.
 */
#include "dicom/childHandBack.h"

#include <cstring>

namespace {

using MessageLength = uint64_t;

} // namespace

char* ChildHandBack::samples(size_t length, size_t messageRoom) {
    samples_ = context_.handBack(length + messageRoom + sizeof(MessageLength));
    samplesLength_ = length;
    messageRoom_ = messageRoom;
    return samples_;
}

bool ChildHandBack::handBack(const std::string& message) {
    const MessageLength length = message.size();
    if (samples_ == nullptr)
        return handBack(nullptr, 0, message);
    // A longer message would run past the reserved memory, so nothing is handed back at all.
    if (message.size() > messageRoom_) {
        context_.shrinkHandBack(0);
        return false;
    }
    char* const end = samples_ + samplesLength_;
    std::memcpy(end, message.data(), message.size());
    // Copied as bytes, because this position need not be aligned for a 64-bit integer.
    std::memcpy(end + message.size(), &length, sizeof length);
    context_.shrinkHandBack(samplesLength_ + message.size() + sizeof length);
    return true;
}

bool ChildHandBack::handBack(const char* samples, size_t length, const std::string& message) {
    const MessageLength messageLength = message.size();
    return context_.handBack(
        {{samples, samples != nullptr ? length : 0},
         {message.data(), message.size()},
         {reinterpret_cast<const char*>(&messageLength), sizeof messageLength}});
}

std::optional<std::string> takeMessage(GuardedMapping* handedBack) {
    MessageLength length = 0;
    if (!*handedBack || handedBack->length() < sizeof length)
        return std::nullopt;
    const size_t end = handedBack->length() - sizeof length;
    std::memcpy(&length, handedBack->data() + end, sizeof length);
    if (length > end)
        return std::nullopt;
    std::string message(handedBack->data() + end - length, length);
    handedBack->shrink(end - length);
    return message;
}
