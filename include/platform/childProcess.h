#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/guardedMapping.h"

// Runs a job in a child process of its own, so that a library that aborts, crashes or hangs on
// bad input ends the child, never the caller. The job learns nothing of the child but its
// context: through it the job marks its step and whose code runs, and asks for memory that the
// caller gets back without a copy. The caller gets back the job's result, or how the child
// ended.
namespace child_process {

// Whose code runs: a library's, which may die on bad input, or the job's own, where a death is
// a fault of the job. While a library's code runs in a child, its standard error goes nowhere:
// the text of a failed assertion inside the library is not the caller's to print.
enum class Code : int { Library, Own };

// What a child leaves for its caller in memory that both share (childProcess.cpp).
struct Progress;

// What a job sees of the process it runs in. Outside a child (runHere) the markers do nothing
// and the memory is private.
class Context {
  public:
    Context() = default;
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Marks the step that the job has reached; its meaning is the caller's.
    void enter(int step);

    // Memory of length bytes followed by a page that faults on any access, which the caller
    // gets back when the job ends (Outcome::sharedMemory): in a child, the pages of a file
    // shared with the caller. One request per run; nullptr when the memory cannot be had.
    char* sharedMemory(size_t length);

    // Keeps only the first length bytes of that memory, so that a job that has packed its result
    // into fewer bytes than it asked for hands back no more; the rest is given back at once.
    void shrinkSharedMemory(size_t length);

  private:
    friend class Running;
    friend class Runner;

    void setQuiet(bool quiet);

    Progress* progress_ = nullptr;
    int sharedFile_ = -1;
    // The child's own standard error and /dev/null, between which its descriptor 2 switches.
    int ownErrors_ = -1;
    int nowhere_ = -1;
    bool quiet_ = false;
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

struct Options {
    // Seconds after which a child counts as hung and is killed with every program it started;
    // 0 waits for ever.
    int timeLimitSeconds = 0;
    // In the child, before the job and before the child takes descriptor 2 for its own
    // standard error.
    void (*childStarted)() = nullptr;
    // In a child that ends by itself, right before it does.
    void (*childEnding)() = nullptr;
};

enum class Ending { Finished, Died, NotStarted };

struct Outcome {
    Ending ending = Ending::NotStarted;
    int step = 0;              // the last step that the job marked
    Code code = Code::Library; // whose code ran last
    int waitStatus = 0;        // of a child that ended, by itself or not
    // The memory that a finished job asked its context for, here; empty when it asked for none
    // or when it cannot be mapped here (sharedMemoryLost).
    GuardedMapping sharedMemory;
    bool sharedMemoryLost = false;
};

// Runs job in a child. When it finishes, the resultBytes bytes that it left at result come back
// to the same place here. Console output written before the call is flushed first, so that the
// child does not write it again.
Outcome run(const std::function<void(Context&)>& job, void* result, size_t resultBytes,
            const Options& options);

// A child that start() left running while the caller does other work; finish() waits for it
// as run() does. A child that is never finished is killed when the object goes.
class Started {
  public:
    Started();
    ~Started();
    Started(Started&& other) noexcept;
    Started& operator=(Started&& other) noexcept;

  private:
    friend Started start(const std::function<void(Context&)>& job, void* result, size_t resultBytes,
                         const Options& options);
    friend Outcome finish(Started started);

    struct State;
    std::unique_ptr<State> state_;
};

// run() in two halves: the child starts, and its result and outcome come back at finish().
Started start(const std::function<void(Context&)>& job, void* result, size_t resultBytes,
              const Options& options);
Outcome finish(Started started);

// Runs job in this process, for comparisons with a run in a child (tests, benchmarks).
Outcome runHere(const std::function<void(Context&)>& job);

} // namespace child_process
