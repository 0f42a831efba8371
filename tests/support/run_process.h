#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorlyn_test {

// What a finished child process left behind.
struct ProcessResult {
    std::string out;       // everything written to standard output
    std::string err;       // everything written to standard error
    int exitStatus = -1;   // exit status when the process exited, else -1
    int termSignal = 0;    // the signal that ended it, else 0
    bool timedOut = false; // killed because it ran past the time limit

    bool exited() const { return exitStatus >= 0; }
};

struct ProcessOptions {
    std::string workingDir;            // empty: the caller's
    std::vector<std::string> extraEnv; // "NAME=value" entries added to the environment
    std::vector<std::string> unsetEnv; // names removed from the environment
    size_t addressSpaceLimit = 0;      // bytes the process may map (RLIMIT_AS); 0: no limit
    double timeoutSeconds = 120.0;
};

// Runs argv[0] with the given arguments, standard input closed, and collects both
// output streams separately.  argv[0] is a path; no shell is involved.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const ProcessOptions& options = ProcessOptions());

// A child process whose output is read while it runs: for programs that wait for input (a
// window that takes keys) rather than end by themselves.  argv[0] is a path; no shell.
class RunningProcess {
  public:
    RunningProcess(const std::vector<std::string>& argv,
                   const ProcessOptions& options = ProcessOptions());
    // A child still running is killed and reaped, so that no test leaves one behind.
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // False once the child has closed both output streams, which it does when it ends.
    bool outputOpen() const { return fds_[0] >= 0 || fds_[1] >= 0; }
    // Output collected so far; exitStatus and termSignal are set once finish() has reaped it.
    const ProcessResult& output() const { return result_; }

    // Collects output until `done` holds for it, both streams close, or the time passes;
    // returns whether `done` held.
    bool readUntil(const std::function<bool(const ProcessResult&)>& done, double timeoutSeconds);
    // Collects whatever output is waiting, without blocking.
    void readAvailable();
    // Collects the rest of the output until the child closes both streams, and reaps it;
    // kills it when the time passes first (timedOut is then set).
    const ProcessResult& finish(double timeoutSeconds);

  private:
    // Reads what arrives within timeoutMs; false once both streams are closed.
    bool readFor(int timeoutMs);
    void closeStreams();

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    ProcessResult result_;
};

// Splits text into lines without their line ends; a final line without one is kept.
std::vector<std::string> splitLines(const std::string& text);

} // namespace quorlyn_test
