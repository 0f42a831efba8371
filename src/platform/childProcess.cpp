#include "platform/childProcess.h"

#include "platform/samplePipe.h"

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
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace child_process {

// What the child leaves for the caller, in a mapping that both share. The caller reads it only
// after the child has ended.
struct Progress {
    std::atomic<int> step{0};
    std::atomic<int> code{static_cast<int>(Code::Library)};
    std::atomic<bool> finished{false};
    bool handedBack = false;
    size_t handedBackBytes = 0;
};

namespace {

// The progress mapping, released when the object goes.
class SharedProgress {
  public:
    SharedProgress() {
        void* memory = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED)
            progress_ = new (memory) Progress;
    }
    ~SharedProgress() {
        if (progress_ == nullptr)
            return;
        progress_->~Progress();
        munmap(progress_, sizeof(Progress));
    }
    SharedProgress(const SharedProgress&) = delete;
    SharedProgress& operator=(const SharedProgress&) = delete;

    Progress* get() const { return progress_; }

  private:
    Progress* progress_ = nullptr;
};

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

long long nowMilliseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// False when the child was still running at the end of the time limit. A kernel without
// process descriptors gets no limit.
bool endsWithin(pid_t pid, int seconds) {
    if (seconds <= 0)
        return true;
    const FileDescriptor process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!process)
        return true;
    pollfd ended{process.get(), POLLIN, 0};
    const long long deadline = nowMilliseconds() + seconds * 1000LL;
    int ready;
    do {
        const long long left = deadline - nowMilliseconds();
        ready = poll(&ended, 1, static_cast<int>(std::max(left, 0LL)));
    } while (ready < 0 && errno == EINTR);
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
    [[noreturn]] static void inChild(pid_t parent, Progress* progress, int sharedFile,
                                     SamplePipe* pipe, const std::function<void(Context&)>& job,
                                     const Options& options) {
        leadOwnGroup(parent);
        if (options.childStarted != nullptr)
            options.childStarted();
        Context context;
        context.progress_ = progress;
        context.sharedFile_ = sharedFile;
        context.pipe_ = pipe;
        context.ownErrors_ = FileDescriptor(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
        context.nowhere_ = FileDescriptor(open("/dev/null", O_WRONLY | O_CLOEXEC));
        job(context);
        {
            const Running own(context, Code::Own);
            context.sendWrittenBytes();
            flushConsole();
        }
        progress->finished = true;
        if (options.childEnding != nullptr)
            options.childEnding();
        _exit(0);
    }

    static Outcome here(const std::function<void(Context&)>& job) {
        Context context;
        job(context);
        Outcome outcome;
        outcome.ending = Ending::Finished;
        outcome.handedBack = std::move(context.memory_);
        return outcome;
    }
};

void Context::enter(int step) {
    if (progress_ != nullptr)
        progress_->step = step;
}

// Bytes that go back through a pipe are written into private memory and sent once the job has
// ended; those that go back through the shared file are written into its pages.
char* Context::handBack(size_t length) {
    if (handedBack_)
        return nullptr;
    handedBack_ = true;
    if (progress_ == nullptr || pipe_ != nullptr) {
        memory_ = GuardedMapping::privateMemory(length);
    } else if (ftruncate(sharedFile_, static_cast<off_t>(length)) == 0) {
        memory_ = GuardedMapping::ofFile(sharedFile_, length, GuardedMapping::FirstUse::Writing);
    }
    if (memory_ && progress_ != nullptr) {
        progress_->handedBack = true;
        progress_->handedBackBytes = length;
    }
    return memory_.data();
}

void Context::shrinkHandBack(size_t length) {
    if (!memory_ || length >= memory_.length())
        return;
    memory_.shrink(length);
    if (progress_ == nullptr)
        return;
    if (pipe_ == nullptr && ftruncate(sharedFile_, static_cast<off_t>(length)) != 0)
        return;
    progress_->handedBackBytes = length;
}

bool Context::handBack(std::initializer_list<Bytes> pieces) {
    size_t length = 0;
    for (const Bytes& piece : pieces)
        length += piece.length;
    if (pipe_ == nullptr || handedBack_) {
        char* memory = handBack(length);
        if (memory == nullptr)
            return false;
        for (const Bytes& piece : pieces) {
            std::copy_n(piece.data, piece.length, memory);
            memory += piece.length;
        }
        return true;
    }
    // Straight into the pipe: pieces that the job holds are not copied once more here.
    handedBack_ = true;
    bool sent = pipe_->sendLength(length);
    for (const Bytes& piece : pieces)
        sent = sent && pipe_->sendPiece(piece.data, piece.length);
    progress_->handedBack = true;
    progress_->handedBackBytes = length;
    return sent;
}

// A child whose bytes did not reach the caller has handed them back all the same: the caller
// learns that they were lost.
void Context::sendWrittenBytes() {
    if (pipe_ != nullptr && memory_)
        pipe_->send(memory_.data(), memory_.length());
}

void Context::setQuiet(bool quiet) {
    if (quiet == quiet_ || !ownErrors_ || !nowhere_)
        return;
    if (dup2(quiet ? nowhere_.get() : ownErrors_.get(), STDERR_FILENO) >= 0)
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
    SharedProgress shared;
    // The file in memory that receives the bytes handed back lives as long as a mapping of it
    // does, so closing it loses nothing; the pipe is there only when the bytes are streamed.
    FileDescriptor sharedFile;
    std::unique_ptr<SamplePipe> pipe;
    pid_t pid = -1;
    int timeLimitSeconds = 0;

    bool ready() const {
        return shared.get() != nullptr && (pipe ? pipe->ready() : bool(sharedFile));
    }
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

Started start(const std::function<void(Context&)>& job, const Options& options) {
    Started started;
    started.state_ = std::make_unique<Started::State>();
    Started::State& state = *started.state_;
    state.timeLimitSeconds = options.timeLimitSeconds;
    if (options.transport == Transport::Streamed)
        state.pipe = std::make_unique<SamplePipe>();
    else
        state.sharedFile = memoryFile("child-shared-memory");
    if (!state.ready())
        return started;
    const pid_t parent = getpid();
    flushConsole();
    const pid_t pid = fork();
    if (pid == 0)
        Runner::inChild(parent, state.shared.get(), state.sharedFile.get(), state.pipe.get(), job,
                        options);
    if (pid > 0)
        setpgid(pid, pid);
    state.pid = pid;
    if (pid > 0 && state.pipe)
        state.pipe->startReceiving(options.expectedBytes);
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
    if (progress.handedBack) {
        outcome.handedBack =
            state->pipe ? state->pipe->received()
                        : GuardedMapping::ofFile(state->sharedFile.get(), progress.handedBackBytes,
                                                 GuardedMapping::FirstUse::Reading);
        outcome.handedBackLost = !outcome.handedBack;
    }
    return outcome;
}

Outcome run(const std::function<void(Context&)>& job, const Options& options) {
    return finish(start(job, options));
}

Outcome runHere(const std::function<void(Context&)>& job) {
    return Runner::here(job);
}

} // namespace child_process
