/*
 * Starts a program with its standard output and standard error on two pipes, gathers both as they
 * arrive, and records how it ended. The constructor forks; the child redirects its streams and
 * execs, while the parent keeps the read ends. Reading goes through readFor, which sets a
 * descriptor to -1 at its end of file, so the two descriptors also tell which streams are still
 * open. finish drains them and reaps the child, and the destructor does the same after a kill if
 * nobody has.
 */
#include "run_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorlyn_test {
namespace {

std::vector<std::string> buildEnvironment(const ProcessOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const std::string& unset : options.unsetEnv)
            dropped = dropped || unset == name;
        // With PATH=/a inherited and PATH=/b in extraEnv, the inherited entry is dropped here, so
        // the program sees only PATH=/b.
        for (const std::string& extra : options.extraEnv)
            dropped = dropped || extra.substr(0, extra.find('=')) == name;
        if (!dropped)
            env.push_back(entry);
    }
    // Appended after the filtering, so a name in both unsetEnv and extraEnv ends up set.
    env.insert(env.end(), options.extraEnv.begin(), options.extraEnv.end());
    return env;
}

// The pointers refer into the strings themselves, which must outlive the result and stay
// unmodified. The closing null is how execve finds the end of the array.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

[[noreturn]] void execChild(const std::vector<std::string>& argv, const ProcessOptions& options,
                            int outFd, int errFd) {
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    // The pipe ends are close-on-exec, but the copies dup2 makes are not, so the program keeps
    // just its standard streams.
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0)
        _exit(127);
    if (options.addressSpaceLimit > 0) {
        const rlimit limit = {options.addressSpaceLimit, options.addressSpaceLimit};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(127);
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> env = buildEnvironment(options);
    execve(args[0].c_str(), pointersTo(args).data(), pointersTo(env).data());
    // Reached only if execve failed. _exit skips the exit handlers and buffered output copied from
    // the parent, and the caller sees exit status 127.
    _exit(127);
}

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative timeout as no time limit. Less than a whole
    // millisecond counts as 0, that is, as expired.
    return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// Whether either stream has data, or an end, to read right now.
bool outputWaiting(const int streams[2]) {
    pollfd fds[2] = {{streams[0], POLLIN, 0}, {streams[1], POLLIN, 0}};
    return poll(fds, 2, 0) > 0;
}

} // namespace

RunningProcess::RunningProcess(const std::vector<std::string>& argv,
                               const ProcessOptions& options) {
    int outPipe[2];
    int errPipe[2];
    if (argv.empty() || pipe2(outPipe, O_CLOEXEC) != 0)
        return;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    const pid_t pid = fork();
    if (pid == 0)
        execChild(argv, options, outPipe[1], errPipe[1]);
    // While the parent held a write end, its reads would never reach end of file, even after the
    // child ended.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return;
    }
    pid_ = pid;
    fds_[0] = outPipe[0];
    fds_[1] = errPipe[0];
}

RunningProcess::~RunningProcess() {
    if (started() && !result_.exited() && result_.termSignal == 0) {
        kill(pid_, SIGKILL);
        finish(10.0);
    }
    closeStreams();
}

bool RunningProcess::readFor(int timeoutMs) {
    // poll skips a negative descriptor, so a stream that has already closed needs no special case
    // while the other is open.
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (fds_[0] < 0 && fds_[1] < 0)
        return false;
    const int ready = poll(fds, 2, timeoutMs);
    // A signal cut the wait short: nothing was read, but the streams are still open, so the caller
    // goes round again with the time left.
    if (ready < 0 && errno == EINTR)
        return true;
    std::string* sinks[2] = {&result_.out, &result_.err};
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        if (fds_[i] < 0 || fds[i].revents == 0)
            continue;
        const ssize_t n = read(fds_[i], buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(fds_[i]);
            fds_[i] = -1;
        }
    }
    return fds_[0] >= 0 || fds_[1] >= 0;
}

bool RunningProcess::readUntil(const std::function<bool(const ProcessResult&)>& done,
                               double timeoutSeconds) {
    const auto deadline = deadlineAfter(timeoutSeconds);
    while (!done(result_)) {
        const int left = millisecondsUntil(deadline);
        // The last read may have brought what `done` looks for just as the stream closed, so it is
        // asked once more.
        if (left == 0 || !readFor(left))
            return done(result_);
    }
    return true;
}

void RunningProcess::readAvailable() {
    while (outputWaiting(fds_) && readFor(0)) {
    }
}

const ProcessResult& RunningProcess::finish(double timeoutSeconds) {
    // A child is reaped once: later calls return the stored result, since its pid may by then
    // belong to another process.
    if (!started() || result_.exited() || result_.termSignal != 0)
        return result_;
    const auto deadline = deadlineAfter(timeoutSeconds);
    bool open = true;
    while (open) {
        const int left = millisecondsUntil(deadline);
        if (left == 0) {
            result_.timedOut = true;
            kill(pid_, SIGKILL);
            break;
        }
        open = readFor(left);
    }
    closeStreams();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result_.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result_.termSignal = WTERMSIG(status);
    return result_;
}

void RunningProcess::closeStreams() {
    for (int& fd : fds_) {
        if (fd >= 0)
            close(fd);
        // Marking it closed makes a repeated call harmless, as when the destructor follows finish.
        fd = -1;
    }
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    RunningProcess child(argv, options);
    return child.finish(options.timeoutSeconds);
}

// Empty lines are kept: "a\n\nb" gives "a", "" and "b". For "a\n", start moves to 2, the size of
// the text, so no empty line follows; empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace quorlyn_test
