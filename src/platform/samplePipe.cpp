#include "platform/samplePipe.h"

#include <cerrno>
#include <csignal>
#include <future>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A pipe of this size lets the child send while the parent copies the previous megabyte.
const int kPipeBytes = 1 << 20;

// Moves exactly length bytes through `transfer` (read or write, with its signature); false at
// the end of the pipe or on an error.
template <typename Byte, typename Transfer>
bool transferWhole(Transfer transfer, int fd, Byte* bytes, size_t length) {
    while (length > 0) {
        const ssize_t moved = transfer(fd, bytes, length);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false;
        bytes += moved;
        length -= size_t(moved);
    }
    return true;
}

bool readWhole(int fd, char* into, size_t length) {
    return transferWhole(read, fd, into, length);
}

bool writeWhole(int fd, const char* from, size_t length) {
    return transferWhole(write, fd, from, length);
}

} // namespace

SamplePipe::SamplePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    readEnd_ = FileDescriptor(ends[0]);
    writeEnd_ = FileDescriptor(ends[1]);
    // Only a hint: a smaller pipe is slower, not wrong.
    fcntl(writeEnd_.get(), F_SETPIPE_SZ, kPipeBytes);
}

// A parent that never took the bytes still waits for its thread, which stops reading when the
// child's end of the pipe closes.
SamplePipe::~SamplePipe() {
    stopReceiving();
}

// The child holds the only write end from here on, so the pipe ends when the child does.
void SamplePipe::startReceiving(size_t expectedBytes) {
    writeEnd_.reset();
    if (!readEnd_)
        return;
    std::promise<void> started;
    std::future<void> running = started.get_future();
    receiver_ = std::thread([this, expectedBytes, started = std::move(started)]() mutable {
        started.set_value();
        receive(expectedBytes);
        waitUntilTaken();
    });
    running.wait();
}

void SamplePipe::waitUntilTaken() {
    std::unique_lock<std::mutex> lock(takenMutex_);
    takenSignal_.wait(lock, [this] { return taken_; });
}

void SamplePipe::stopReceiving() {
    if (!receiver_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(takenMutex_);
        taken_ = true;
    }
    takenSignal_.notify_one();
    receiver_.join();
}

void SamplePipe::receive(size_t expectedBytes) {
    GuardedMapping ready =
        expectedBytes > 0 ? GuardedMapping::privateMemory(expectedBytes) : GuardedMapping();
    size_t length = 0;
    if (!readWhole(readEnd_.get(), reinterpret_cast<char*>(&length), sizeof length))
        return;
    if (ready && length <= ready.length()) {
        ready.shrink(length);
        samples_ = std::move(ready);
    } else {
        // Let go first, so that the two are never held at once.
        ready = GuardedMapping();
        samples_ = GuardedMapping::privateMemory(length);
    }
    // Bytes that cannot be taken whole are not taken at all: closing this end tells the child
    // at once, rather than at the end of the volume.
    if (!samples_ || !readWhole(readEnd_.get(), samples_.data(), length)) {
        samples_ = GuardedMapping();
        readEnd_.reset();
    }
}

// A parent that has stopped taking the bytes makes the write fail, rather than end the child
// with SIGPIPE.
bool SamplePipe::sendLength(size_t length) {
    readEnd_.reset();
    std::signal(SIGPIPE, SIG_IGN);
    return writeEnd_ &&
           writeWhole(writeEnd_.get(), reinterpret_cast<const char*>(&length), sizeof length);
}

bool SamplePipe::sendPiece(const char* data, size_t length) {
    return writeEnd_ && writeWhole(writeEnd_.get(), data, length);
}

bool SamplePipe::send(const char* data, size_t length) {
    return sendLength(length) && sendPiece(data, length);
}

GuardedMapping SamplePipe::received() {
    stopReceiving();
    return std::move(samples_);
}
