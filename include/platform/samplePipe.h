#pragma once

#include "platform/guardedMapping.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// Hands the samples a child process has made to its parent through a pipe, into the parent's
// private memory.  Memory shared with a child lives in a memory file, whose pages are 4 KiB;
// private memory may take huge pages, and faulting in 4 KiB pages costs more than copying the
// bytes once more.  The child's own copy, in huge pages too, goes back to the system as the
// child ends, ready for the next large allocation.  The parent receives on a thread of its own
// as the child sends, while it does other work.
//
// Made before the child starts: both processes then hold both ends.  The parent calls
// startReceiving() once the child has started, the child calls send() at most once, and the
// parent takes the samples with received() once the child has ended, whichever way it ended.
//
// The parent forks other children while it receives.  The receiving thread is running before
// startReceiving() returns, and it ends only once the samples are taken: a thread that starts or
// ends allocates, and a child forked while another thread held a lock of the allocator (a
// sanitizer's, which does not prepare for forks) would inherit the lock held and hang.
class SamplePipe {
  public:
    SamplePipe();
    ~SamplePipe();
    SamplePipe(const SamplePipe&) = delete;
    SamplePipe& operator=(const SamplePipe&) = delete;

    bool ready() const { return readEnd_ >= 0 && writeEnd_ >= 0; }

    // In the parent.  Memory for expectedBytes is faulted in while the child still works, on
    // the other core, and takes the samples when they fit in it; the child's own length
    // decides.  0 when the caller cannot tell.
    void startReceiving(size_t expectedBytes);
    // In the child: the length, then the bytes.  False when the parent takes no more.
    bool send(const char* data, size_t length);
    // In the parent, after the child has ended: the samples when all of them came, else
    // nothing.
    GuardedMapping received();

  private:
    void receive(size_t expectedBytes);
    void waitUntilTaken();
    void stopReceiving();
    void closeEnd(int& end);

    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::thread receiver_;
    std::mutex takenMutex_;
    std::condition_variable takenSignal_;
    bool taken_ = false;
    // Empty until every sample has come.
    GuardedMapping samples_;
};
