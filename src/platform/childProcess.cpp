#include "platform/childProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace child_process {

// What the child leaves for the caller, in a mapping that both share; the job's result bytes
// follow it. The caller reads it only after the child has ended.
struct Progress {
    std::atomic<int> step{0};
    std::atomic<int> code{static_cast<int>(Code::Library)};
    std::atomic<bool> finished{false};
    bool askedForSharedMemory = false;
    size_t sharedBytes = 0;
};

namespace {

// The result bytes start at the first place after the progress where any type may lie.
const size_t kResultOffset = (sizeof(Progress) + alignof(std::max_align_t) - 1) /
                             alignof(std::max_align_t) * alignof(std::max_align_t);

// A descriptor that is closed when the object goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }

  private:
    int fd_;
};

// The progress mapping with room for the result, released when the object goes.
class SharedProgress {
  public:
    explicit SharedProgress(size_t resultBytes) : bytes_(kResultOffset + resultBytes) {
        void* memory =
            mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED)
            progress_ = new (memory) Progress;
    }
    ~SharedProgress() {
        if (progress_ == nullptr)
            return;
        progress_->~Progress();
        munmap(progress_, bytes_);
    }
    SharedProgress(const SharedProgress&) = delete;
    SharedProgress& operator=(const SharedProgress&) = delete;

    Progress* get() const { return progress_; }
    char* result() const { return reinterpret_cast<char*>(progress_) + kResultOffset; }

  private:
    size_t bytes_;
    Progress* progress_ = nullptr;
};

// The file that receives the shared memory lives in memory only; its pages stay alive as long
// as a mapping of it does, so closing it loses nothing.
int newSharedFile() {
    return memfd_create("child-shared-memory", MFD_CLOEXEC);
}

// Whatever sits in a stream buffer at the fork would otherwise be written by both processes.
void flushConsole() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

// The child leads a process group of its own, so that a child that has hung goes together with
// whatever it started; its output reaches a terminal that stops background writers all the
// same, and it dies with its parent.
void leadOwnGroup(pid_t parent) {
    setpgid(0, 0);
    std::signal(SIGTTOU, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
}

// False when the child was still running at the end of the time limit. A kernel without
// process descriptors gets no limit.
bool endsWithin(pid_t pid, int seconds) {
    if (seconds <= 0)
        return true;
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0)
        return true;
    pollfd ended{process, POLLIN, 0};
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + seconds * 1000LL;
    int ready;
    do {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        ready = poll(&ended, 1, static_cast<int>(std::max(left, 0LL)));
    } while (ready < 0 && errno == EINTR);
    close(process);
    return ready != 0;
}

// False when the child cannot be waited for (its parent ignores SIGCHLD, say).
bool waitFor(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool endedByItself(const Progress& progress, bool waited, int status) {
    return progress.finished && (!waited || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
}

} // namespace

// Sets up the context of a job on either side of the fork.
class Runner {
  public:
    // Ends with _exit: the parent's exit handlers and static destructors are not the child's to
    // run.
    [[noreturn]] static void inChild(pid_t parent, const SharedProgress& shared, int sharedFile,
                                     const std::function<void(Context&)>& job, const void* result,
                                     size_t resultBytes, const Options& options) {
        leadOwnGroup(parent);
        if (options.childStarted != nullptr)
            options.childStarted();
        Context context;
        context.progress_ = shared.get();
        context.sharedFile_ = sharedFile;
        context.ownErrors_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        context.nowhere_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
        job(context);
        {
            const Running own(context, Code::Own);
            if (resultBytes > 0)
                std::memcpy(shared.result(), result, resultBytes);
            flushConsole();
        }
        shared.get()->finished = true;
        if (options.childEnding != nullptr)
            options.childEnding();
        _exit(0);
    }

    static Outcome here(const std::function<void(Context&)>& job) {
        Context context;
        job(context);
        Outcome outcome;
        outcome.ending = Ending::Finished;
        outcome.sharedMemory = std::move(context.memory_);
        return outcome;
    }
};

Context::~Context() {
    if (ownErrors_ >= 0)
        close(ownErrors_);
    if (nowhere_ >= 0)
        close(nowhere_);
}

void Context::enter(int step) {
    if (progress_ != nullptr)
        progress_->step = step;
}

char* Context::sharedMemory(size_t length) {
    if (memory_)
        return nullptr;
    if (progress_ == nullptr) {
        memory_ = GuardedMapping::privateMemory(length);
    } else if (ftruncate(sharedFile_, static_cast<off_t>(length)) == 0) {
        progress_->askedForSharedMemory = true;
        progress_->sharedBytes = length;
        memory_ = GuardedMapping::ofFile(sharedFile_, length, GuardedMapping::FirstUse::Writing);
    }
    return memory_.data();
}

void Context::shrinkSharedMemory(size_t length) {
    if (!memory_ || length >= memory_.length())
        return;
    memory_.shrink(length);
    if (progress_ != nullptr && ftruncate(sharedFile_, static_cast<off_t>(length)) == 0)
        progress_->sharedBytes = length;
}

void Context::setQuiet(bool quiet) {
    if (quiet == quiet_ || ownErrors_ < 0 || nowhere_ < 0)
        return;
    if (dup2(quiet ? nowhere_ : ownErrors_, STDERR_FILENO) >= 0)
        quiet_ = quiet;
}

Running::Running(Context& context, Code code)
    : context_(context),
      previousCode_(context.progress_ != nullptr ? static_cast<Code>(context.progress_->code.load())
                                                 : Code::Library),
      previouslyQuiet_(context.quiet_) {
    if (context_.progress_ == nullptr)
        return;
    context_.progress_->code = static_cast<int>(code);
    context_.setQuiet(code == Code::Library);
}

Running::~Running() {
    if (context_.progress_ == nullptr)
        return;
    context_.progress_->code = static_cast<int>(previousCode_);
    context_.setQuiet(previouslyQuiet_);
}

struct Started::State {
    explicit State(size_t bytes) : shared(bytes), sharedFile(newSharedFile()) {}

    SharedProgress shared;
    Descriptor sharedFile;
    pid_t pid = -1;
    void* result = nullptr;
    size_t resultBytes = 0;
    int timeLimitSeconds = 0;
};

Started::Started() = default;
Started::Started(Started&& other) noexcept = default;
Started& Started::operator=(Started&& other) noexcept = default;

Started::~Started() {
    if (state_ == nullptr || state_->pid <= 0)
        return;
    kill(-state_->pid, SIGKILL);
    int status = 0;
    waitFor(state_->pid, &status);
}

Started start(const std::function<void(Context&)>& job, void* result, size_t resultBytes,
              const Options& options) {
    Started started;
    started.state_ = std::make_unique<Started::State>(resultBytes);
    Started::State& state = *started.state_;
    state.result = result;
    state.resultBytes = resultBytes;
    state.timeLimitSeconds = options.timeLimitSeconds;
    if (state.shared.get() == nullptr || state.sharedFile.get() < 0)
        return started;
    const pid_t parent = getpid();
    flushConsole();
    const pid_t pid = fork();
    if (pid == 0)
        Runner::inChild(parent, state.shared, state.sharedFile.get(), job, result, resultBytes,
                        options);
    if (pid > 0)
        setpgid(pid, pid);
    state.pid = pid;
    return started;
}

Outcome finish(Started started) {
    Outcome outcome;
    std::unique_ptr<Started::State> state = std::move(started.state_);
    if (state == nullptr || state->pid < 0)
        return outcome;
    const pid_t pid = state->pid;
    if (!endsWithin(pid, state->timeLimitSeconds))
        kill(-pid, SIGKILL);
    const bool waited = waitFor(pid, &outcome.waitStatus);
    const Progress& progress = *state->shared.get();
    outcome.step = progress.step;
    outcome.code = static_cast<Code>(progress.code.load());
    if (!endedByItself(progress, waited, outcome.waitStatus)) {
        outcome.ending = Ending::Died;
        return outcome;
    }
    outcome.ending = Ending::Finished;
    if (state->resultBytes > 0)
        std::memcpy(state->result, state->shared.result(), state->resultBytes);
    if (progress.askedForSharedMemory) {
        outcome.sharedMemory = GuardedMapping::ofFile(state->sharedFile.get(), progress.sharedBytes,
                                                      GuardedMapping::FirstUse::Reading);
        outcome.sharedMemoryLost = !outcome.sharedMemory;
    }
    return outcome;
}

Outcome run(const std::function<void(Context&)>& job, void* result, size_t resultBytes,
            const Options& options) {
    return finish(start(job, result, resultBytes, options));
}

Outcome runHere(const std::function<void(Context&)>& job) {
    return Runner::here(job);
}

} // namespace child_process
