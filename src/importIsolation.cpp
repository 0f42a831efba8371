#include "importIsolation.h"

#include <iostream>

#include <sys/stat.h>

namespace {

ImportIsolation settings;

// A child that takes longer than this has hung: for some JPEG processes the library runs an
// external decoder, which loops forever on some damaged data. The limit grows with the file, so
// that a large volume has all the time it needs.
const int kSecondsForAnyFile = 60;
const off_t kBytesPerSecond = 1 << 20;

int timeLimitSeconds(const std::string& filename) {
    if (settings.timeLimitSeconds > 0)
        return settings.timeLimitSeconds;
    struct stat file {};
    const off_t size = stat(filename.c_str(), &file) == 0 ? file.st_size : 0;
    return kSecondsForAnyFile + static_cast<int>(size / kBytesPerSecond);
}

const char* failureLine(int step) {
    return step == static_cast<int>(ImportStep::Parse) ? "Failed to read: "
                                                       : "Could not read image from: ";
}

} // namespace

void enterStep(child_process::Context& context, ImportStep step) {
    context.enter(static_cast<int>(step));
}

void setImportIsolation(const ImportIsolation& isolation) {
    settings = isolation;
}

child_process::Outcome runIsolated(const std::string& filename,
                                   const std::function<void(child_process::Context&)>& job,
                                   void* result, size_t resultBytes) {
    if (settings.inThisProcess)
        return child_process::runHere(job);
    child_process::Options options;
    options.timeLimitSeconds = timeLimitSeconds(filename);
    options.childStarted = settings.childStarted;
    options.childEnding = settings.childEnding;
    child_process::Outcome outcome = child_process::run(job, result, resultBytes, options);
    if (outcome.ending == child_process::Ending::Finished)
        return outcome;
    std::cerr << failureLine(outcome.step) << filename << std::endl;
    if (outcome.ending == child_process::Ending::Died && outcome.code == child_process::Code::Own &&
        settings.diedInOwnCode != nullptr)
        settings.diedInOwnCode(filename, outcome.waitStatus);
    return outcome;
}
