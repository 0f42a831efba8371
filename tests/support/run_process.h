#pragma once

#include <string>
#include <vector>

namespace quorlyn_test {

// What a finished child process left behind.
struct ProcessResult {
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error
    int exitStatus = -1;    // exit status when the process exited, else -1
    int termSignal = 0;     // the signal that ended it, else 0
    bool timedOut = false;  // killed because it ran past the time limit

    bool exited() const { return exitStatus >= 0; }
};

struct ProcessOptions {
    std::string workingDir;                // empty: the caller's
    std::vector<std::string> extraEnv;     // "NAME=value" entries added to the environment
    std::vector<std::string> unsetEnv;     // names removed from the environment
    double timeoutSeconds = 120.0;
};

// Runs argv[0] with the given arguments, standard input closed, and collects both
// output streams separately.  argv[0] is a path; no shell is involved.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const ProcessOptions& options = ProcessOptions());

// Splits text into lines without their line ends; a final line without one is kept.
std::vector<std::string> splitLines(const std::string& text);

} // namespace quorlyn_test
