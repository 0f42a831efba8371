#pragma once

#include "platform/fileDescriptor.h"
#include "platform/guardedMapping.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// Hands the bytes that a child process hands back (childProcess.h, Transport::Streamed) to its
// parent through a pipe, into the parent's private memory.  Memory shared with a child lives in
// a memory file, whose pages are 4 KiB; private memory may take huge pages, and faulting in or
// walking through 4 KiB pages costs more than copying the bytes once more.  The child's own
// copy, in huge pages too, goes back to the system as the child ends, ready for the next large
// allocation.  The parent receives on a thread of its own as the child sends, while it does
// other work.
//
// Made before the child starts: both processes then hold both ends.  The parent calls
// startReceiving() once the child has started, the child sends its bytes at most once: their
// length, then the pieces that make them up; the parent takes them with received() once the
// child has ended, whichever way it ended.
//
// The parent forks other children while it receives.  The receiving thread is running before
// startReceiving() returns, and it ends only once the bytes are taken: a thread that starts or
// ends allocates, and a child forked while another thread held a lock of the allocator (a
// sanitizer's, which does not prepare for forks) would inherit the lock held and hang.
class SamplePipe {
  public:
    SamplePipe();
    ~SamplePipe();
    SamplePipe(const SamplePipe&) = delete;
    SamplePipe& operator=(const SamplePipe&) = delete;

    bool ready() const { return readEnd_ && writeEnd_; }

    // In the parent.  Memory for expectedBytes is faulted in while the child still works, on
    // the other core, and takes the bytes when they fit in it; the child's own length decides.
    // 0 when the caller cannot tell.
    void startReceiving(size_t expectedBytes);
    // In the child: the length of all the bytes, then their pieces in order, whose lengths add
    // up to it.  False when the parent takes no more.
    bool sendLength(size_t length);
    bool sendPiece(const char* data, size_t length);
    // Both at once, for bytes in one piece.
    bool send(const char* data, size_t length);
    // In the parent, after the child has ended: the bytes when all of them came, else nothing.
    GuardedMapping received();

  private:
    void receive(size_t expectedBytes);
    void waitUntilTaken();
    void stopReceiving();

    FileDescriptor readEnd_;
    FileDescriptor writeEnd_;
    std::thread receiver_;
    std::mutex takenMutex_;
    std::condition_variable takenSignal_;
    bool taken_ = false;
    // Empty until every byte has come.
    GuardedMapping samples_;
};
