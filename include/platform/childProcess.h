#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>

#include "platform/fileDescriptor.h"
#include "platform/guardedMapping.h"

class SamplePipe;

// Runs a job in a child process of its own, so that a library that aborts, crashes or hangs on
// bad input ends the child, never the caller. The job learns nothing of the child but its
// context: through it the job marks its step and whose code runs, and hands back bytes, the one
// thing that comes back from the child. The caller gets those bytes back, or how the child
// ended.
namespace child_process {

// Whose code runs: a library's, which may die on bad input, or the job's own, where a death is
// a fault of the job. While a library's code runs in a child, its standard error goes nowhere:
// the text of a failed assertion inside the library is not the caller's to print.
enum class Code : int { Library, Own };

// What a child leaves for its caller in memory that both share (childProcess.cpp).
struct Progress;

// Bytes that the job holds, one piece of what it hands back.
struct Bytes {
    const char* data;
    size_t length;
};

// What a job sees of the process it runs in. Outside a child (runHere) the markers do nothing
// and the bytes handed back stay in private memory.
class Context {
  public:
    Context() = default;
    ~Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Marks the step that the job has reached; its meaning is the caller's.
    void enter(int step);

    // Memory for the length bytes that the job hands back, written in place and followed by a
    // page that faults on any access; the caller gets them back when the job ends
    // (Outcome::handedBack). One hand-back per run: nullptr for a second one, and when the
    // memory cannot be had.
    char* handBack(size_t length);

    // Keeps only the first length bytes of that memory, so that a job that has packed its
    // bytes into fewer than it asked for hands back no more; the rest is given back at once.
    void shrinkHandBack(size_t length);

    // Hands back the bytes of the pieces, one after the other, as the one hand-back of the run.
    // False when they cannot be handed back.
    bool handBack(std::initializer_list<Bytes> pieces);

  private:
    friend class Running;
    friend class Runner;

    void setQuiet(bool quiet);
    // Streamed: sends what the job wrote in place, once it has ended.
    void sendWrittenBytes();

    Progress* progress_ = nullptr;
    // Where the bytes go back, owned by the run: a shared file, or a pipe.
    int sharedFile_ = -1;
    SamplePipe* pipe_ = nullptr;
    // The child's own standard error and /dev/null, between which its descriptor 2 switches.
    FileDescriptor ownErrors_;
    FileDescriptor nowhere_;
    bool quiet_ = false;
    bool handedBack_ = false;
    GuardedMapping memory_;
};

// Marks whose code runs for the lifetime of the object, then restores the previous mark.
class Running {
  public:
    Running(Context& context, Code code);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

  private:
    Context& context_;
    Code previousCode_;
    bool previouslyQuiet_;
};

// Runs call, a library's code, marked as such; false when it throws. Some damage a library
// reports by throwing from deep inside it; whatever else it does only the child absorbs.
template <typename Call> bool inLibrary(Context& context, Call call) {
    const Running library(context, Code::Library);
    try {
        return call();
    } catch (...) {
        return false;
    }
}

// How the bytes that a job hands back reach the caller.
enum class Transport {
    // The pages of a file in memory that the child writes and the caller maps: no byte is
    // copied. Those pages are 4 KiB ones.
    Shared,
    // A pipe, into the caller's private memory, which may take huge pages: a thread of the
    // caller receives while the caller works on. On some machines a walk through a volume in
    // 4 KiB pages takes many times as long as one copy of it into huge pages, so that a volume
    // which the caller keeps is worth the copy.
    Streamed,
};

struct Options {
    // Seconds after which a child counts as hung and is killed with every program it started;
    // 0 waits for ever.
    int timeLimitSeconds = 0;
    // In the child, before the job and before the child takes descriptor 2 for its own
    // standard error.
    void (*childStarted)() = nullptr;
    // In a child that ends by itself, right before it does.
    void (*childEnding)() = nullptr;
    Transport transport = Transport::Shared;
    // Streamed: the bytes that the caller makes memory ready for while the child works, so that
    // the pages are faulted in on the other core; 0 when the caller cannot tell.
    size_t expectedBytes = 0;
};

enum class Ending { Finished, Died, NotStarted };

struct Outcome {
    Ending ending = Ending::NotStarted;
    int step = 0;              // the last step that the job marked
    Code code = Code::Library; // whose code ran last
    int waitStatus = 0;        // of a child that ended, by itself or not
    // The bytes that a finished job handed back, followed by a page that faults; empty when it
    // handed back none or when they could not reach the caller (handedBackLost).
    GuardedMapping handedBack;
    bool handedBackLost = false;
};

// Runs job in a child and waits for it. Console output written before the call is flushed
// first, so that the child does not write it again.
Outcome run(const std::function<void(Context&)>& job, const Options& options);

// A child that start() left running while the caller does other work; finish() waits for it
// as run() does. A child that is never finished is killed when the object goes.
class Started {
  public:
    Started();
    ~Started();
    Started(Started&& other) noexcept;
    Started& operator=(Started&& other) noexcept;

  private:
    friend Started start(const std::function<void(Context&)>& job, const Options& options);
    friend Outcome finish(Started started);

    struct State;
    std::unique_ptr<State> state_;
};

// run() in two halves: the child starts, and its outcome comes back at finish().
Started start(const std::function<void(Context&)>& job, const Options& options);
Outcome finish(Started started);

// Runs job in this process, for comparisons with a run in a child (tests, benchmarks).
Outcome runHere(const std::function<void(Context&)>& job);

} // namespace child_process
