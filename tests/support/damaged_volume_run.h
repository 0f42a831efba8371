#pragma once

#include <string>

#include <gtest/gtest.h>

#include "run_process.h"

namespace quorlyn_test {

// The viewer run on a damaged volume, as both volumes and with a missing matrix file: whatever
// the damage, it ends by itself with status 0, never by a signal, a hang or a sanitizer report.
// When the volume still imports, the run goes on to the matrix file and ends there before any
// window; when it does not, the failed import says why on standard error.
inline ProcessResult runOnDamagedVolume(const std::string& volume, const std::string& matrix) {
    ProcessOptions options;
    // The viewer gives up a child that hangs after a minute and a second per MiB of its files,
    // and the volume is imported twice.  Some damaged headers declare values of hundreds of MiB,
    // which the library allocates and clears before it finds the file ends: on a loaded machine
    // under the sanitizers such a run takes most of a minute without hanging.
    options.timeoutSeconds = 150;
    return runProcess({QUORLYN_EXECUTABLE, volume, volume, matrix}, options);
}

inline void expectEndedByItself(const ProcessResult& result, const std::string& volume) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
    const std::string failed = volume + " Cannot be imported!\n";
    const bool importFailed =
        result.out.size() >= failed.size() &&
        result.out.compare(result.out.size() - failed.size(), failed.size(), failed) == 0;
    if (importFailed)
        EXPECT_NE(result.err, "") << "a failed import says nothing on standard error" << result.out;
    else
        EXPECT_EQ(result.err, "Matrix not found!\n");
}

} // namespace quorlyn_test
