#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/childProcess.h"

// How the import runs the parse and conversion of a file in a child process: a damaged file on
// which the DICOM library aborts, crashes or hangs then only fails its import.

// The steps of an import that run the DICOM library. A child that dies, or cannot be started,
// prints the failure line of its step: "Failed to read: " while the file is parsed, "Could not
// read image from: " while the image reader runs and the samples are decoded.
enum class ImportStep : int { Parse, ReadImage };

void enterStep(child_process::Context& context, ImportStep step);

// How the children of an import run. The viewer keeps the defaults; tests, benchmarks and the
// fuzzing harness pass others.
struct ImportIsolation {
    // For comparisons only: the parse runs in this process, with its samples in private memory.
    bool inThisProcess = false;
    // Seconds after which a child counts as hung; 0: a minute and a second per MiB of the file.
    int timeLimitSeconds = 0;
    void (*childStarted)() = nullptr; // as child_process::Options
    void (*childEnding)() = nullptr;  // as child_process::Options
    // About a child that died while running the import's own code: a fault of the viewer rather
    // than a damaged file.
    void (*diedInOwnCode)(const std::string& filename, int waitStatus) = nullptr;
};

// Runs job, the parse and conversion of filename, as isolation says; the outcome holds the
// bytes that it handed back. A job that does not finish is reported with the failure line of
// its step.
child_process::Outcome runIsolated(const ImportIsolation& isolation, const std::string& filename,
                                   const std::function<void(child_process::Context&)>& job);

// The same for a job that leaves a plain value in *result, which comes back here when the job
// finishes.
template <typename Result>
child_process::Outcome runIsolated(const ImportIsolation& isolation, const std::string& filename,
                                   const std::function<void(child_process::Context&)>& job,
                                   Result* result) {
    static_assert(std::is_trivially_copyable<Result>::value,
                  "the result of a job comes back as plain bytes");
    child_process::Outcome outcome =
        runIsolated(isolation, filename, [&](child_process::Context& context) {
            job(context);
            context.handBack({{reinterpret_cast<const char*>(result), sizeof(Result)}});
        });
    if (outcome.handedBack.length() == sizeof(Result))
        std::memcpy(static_cast<void*>(result), outcome.handedBack.data(), sizeof(Result));
    return outcome;
}

// The same for a job that works through the files of a folder one after the other, marking the
// index of the file it has reached (enterFile): a job that does not finish is reported with the
// failure line of step, naming that file. The time limit allows for all the files together.
void enterFile(child_process::Context& context, size_t index);

child_process::Outcome
runIsolatedOverFiles(const ImportIsolation& isolation, const std::vector<std::string>& files,
                     ImportStep step, const std::function<void(child_process::Context&)>& job);
