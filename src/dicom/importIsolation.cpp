#include "dicom/importIsolation.h"

#include <algorithm>
#include <iostream>

#include <sys/stat.h>

namespace {

// A child that takes longer than this has hung: for some JPEG processes the library runs an
// external decoder, which loops forever on some damaged data. The limit grows with the file, so
// that a large volume has all the time it needs.
const int kSecondsForAnyFile = 60;
const off_t kBytesPerSecond = 1 << 20;

off_t sizeOf(const std::string& filename) {
    struct stat file {};
    return stat(filename.c_str(), &file) == 0 ? file.st_size : 0;
}

int timeLimitSeconds(const ImportIsolation& isolation, off_t bytes) {
    if (isolation.timeLimitSeconds > 0)
        return isolation.timeLimitSeconds;
    return kSecondsForAnyFile + static_cast<int>(bytes / kBytesPerSecond);
}

const char* failureLine(int step) {
    return step == static_cast<int>(ImportStep::Parse) ? "Failed to read: "
                                                       : "Could not read image from: ";
}

child_process::Outcome runWithLimit(const ImportIsolation& isolation,
                                    const std::function<void(child_process::Context&)>& job,
                                    off_t bytes) {
    if (isolation.inThisProcess)
        return child_process::runHere(job);
    child_process::Options options;
    options.timeLimitSeconds = timeLimitSeconds(isolation, bytes);
    options.childStarted = isolation.childStarted;
    options.childEnding = isolation.childEnding;
    return child_process::run(job, options);
}

void reportDeath(const ImportIsolation& isolation, const child_process::Outcome& outcome,
                 const char* line, const std::string& filename) {
    std::cerr << line << filename << std::endl;
    if (outcome.ending == child_process::Ending::Died && outcome.code == child_process::Code::Own &&
        isolation.diedInOwnCode != nullptr)
        isolation.diedInOwnCode(filename, outcome.waitStatus);
}

} // namespace

void enterStep(child_process::Context& context, ImportStep step) {
    context.enter(static_cast<int>(step));
}

child_process::Outcome runIsolated(const ImportIsolation& isolation, const std::string& filename,
                                   const std::function<void(child_process::Context&)>& job) {
    child_process::Outcome outcome = runWithLimit(isolation, job, sizeOf(filename));
    if (outcome.ending != child_process::Ending::Finished)
        reportDeath(isolation, outcome, failureLine(outcome.step), filename);
    return outcome;
}

void enterFile(child_process::Context& context, size_t index) {
    context.enter(static_cast<int>(index));
}

child_process::Outcome
runIsolatedOverFiles(const ImportIsolation& isolation, const std::vector<std::string>& files,
                     ImportStep step, const std::function<void(child_process::Context&)>& job) {
    off_t bytes = 0;
    for (const std::string& file : files)
        bytes += sizeOf(file);
    child_process::Outcome outcome = runWithLimit(isolation, job, bytes);
    if (outcome.ending == child_process::Ending::Finished)
        return outcome;
    // A child that could not even start has reached no file: the folder's first stands for it.
    const size_t index = static_cast<size_t>(std::max(outcome.step, 0));
    reportDeath(isolation, outcome, failureLine(static_cast<int>(step)),
                files.empty() ? std::string() : files[std::min(index, files.size() - 1)]);
    return outcome;
}
