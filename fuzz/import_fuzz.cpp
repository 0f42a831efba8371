// libFuzzer target: the import of one file as the viewer runs it, parsed in a child process
// and reoriented here. A child that dies inside the DICOM library is an ordinary failed import,
// as it is for the viewer; one that dies in the import's own code, a record that contradicts
// its samples, and any fault in this process are crashes that libFuzzer records.
//
//   scripts/fuzz.sh [seconds] [jobs]

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include "dicom/importDicom.h"
#include "dicom/importIsolation.h"
#include "platform/fileDescriptor.h"

namespace {

// The instrumentation's coverage counters of this program. The instrumented code hands their
// bounds to libFuzzer at start-up; the link wraps that call, so that this file learns them too.
uint8_t* countersStart = nullptr;
uint8_t* countersStop = nullptr;

// The counters that the child reached, handed to this process at the child's end in a mapping
// that both share: libFuzzer reads only its own process's counters, and the parse and
// conversion run in the child.
volatile bool* childCountersWritten = nullptr;
uint8_t* childCounters = nullptr;
size_t counterCount = 0;
FileDescriptor
    standardError; // a copy, made before libFuzzer closes the descriptor (-close_fd_mask)
FileDescriptor inputFile;
std::string inputPath;
int ownCodeDeath = -1; // wait status of a child that died in the import's own code, else -1

} // namespace

extern "C" void __real___sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);

extern "C" void __wrap___sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop) {
    countersStart = start;
    countersStop = stop;
    __real___sanitizer_cov_8bit_counters_init(start, stop);
}

namespace {

[[noreturn]] void crash(const char* why) {
    __sanitizer_report_error_summary(why);
    std::abort();
}

// libFuzzer's and the sanitizers' crash handlers would take a child that the library kills
// for a crash of this program, and write its input as one.
//
// The child's sanitizer reports go to descriptor 2, which the import points nowhere while the
// library runs (the library's giant allocations fail under AddressSanitizer with a report
// each) and back to standard error for its own code, where a report is a finding. The
// import's own failure lines are not wanted here; its stream is switched off.
void childStarted() {
    for (int signal : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP})
        std::signal(signal, SIG_DFL);
    __sanitizer_set_death_callback(nullptr);
    dup2(standardError.get(), STDERR_FILENO);
    __sanitizer_set_report_path("stderr");
    std::cerr.setstate(std::ios::badbit);
}

void childEnding() {
    std::memcpy(childCounters, countersStart, counterCount);
    *childCountersWritten = true;
}

void childDiedInOwnCode(const std::string&, int waitStatus) {
    ownCodeDeath = waitStatus;
}

// The import's children as this harness watches them: a child that hangs for well within
// libFuzzer's own limit (-timeout) is an ordinary failed import when it hangs in the library and
// a crash when it hangs in the import's own code.
ImportIsolation watchedChildren() {
    ImportIsolation isolation;
    isolation.childStarted = childStarted;
    isolation.childEnding = childEnding;
    isolation.diedInOwnCode = childDiedInOwnCode;
    isolation.timeLimitSeconds = 10;
    return isolation;
}

void takeChildCoverage() {
    if (!*childCountersWritten)
        return;
    for (size_t i = 0; i < counterCount; ++i)
        countersStart[i] = std::max(countersStart[i], childCounters[i]);
    *childCountersWritten = false;
}

bool writeInput(const uint8_t* data, size_t size) {
    if (ftruncate(inputFile.get(), 0) != 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t written = pwrite(inputFile.get(), data + done, size - done, done);
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// The smallest and largest sample as unsigned and as signed numbers of the sample width.
template <typename U, typename S> void rangeOf(const char* buffer, size_t count, int32_t out[4]) {
    U ulow = std::numeric_limits<U>::max(), uhigh = 0;
    S slow = std::numeric_limits<S>::max(), shigh = std::numeric_limits<S>::min();
    for (size_t i = 0; i < count; ++i) {
        U value;
        std::memcpy(&value, buffer + i * sizeof(U), sizeof(U));
        ulow = std::min(ulow, value);
        uhigh = std::max(uhigh, value);
        slow = std::min(slow, static_cast<S>(value));
        shigh = std::max(shigh, static_cast<S>(value));
    }
    out[0] = ulow;
    out[1] = uhigh;
    out[2] = slow;
    out[3] = shigh;
}

// What every imported record must hold: as many samples as its grid names, every sample
// readable, and a value range that is that of its samples (read unsigned or signed).
void checkRecord(const Import::ImgFormat& r) {
    if (r.buffer == nullptr)
        crash("imported record without samples");
    if (r.nbitsalloc != 8 && r.nbitsalloc != 16)
        crash("imported record with samples of neither 8 nor 16 bits");
    const size_t width = r.nbitsalloc / 8;
    const size_t grid = size_t{r.dims[0]} * r.dims[1] * std::max<size_t>(r.dims[2], 1) * width;
    if (grid > r.length)
        crash("imported record whose grid holds more samples than its buffer");
    const size_t count = r.length / width;
    if (count == 0)
        return;
    int32_t range[4];
    if (width == 1)
        rangeOf<uint8_t, int8_t>(r.buffer, count, range);
    else
        rangeOf<uint16_t, int16_t>(r.buffer, count, range);
    const bool unsignedRange = r.umin == range[0] && r.umax == range[1];
    const bool signedRange = r.umin == range[2] && r.umax == range[3];
    if (!unsignedRange && !signedRange)
        crash("imported record whose value range is not that of its samples");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    counterCount = static_cast<size_t>(countersStop - countersStart);
    void* shared = mmap(nullptr, sizeof(bool) + counterCount, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    inputFile = FileDescriptor(memfd_create("quorlyn-fuzz-input", 0));
    standardError = FileDescriptor(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    if (shared == MAP_FAILED || !inputFile || !standardError) {
        std::perror("import_fuzz");
        std::exit(1);
    }
    childCountersWritten = static_cast<volatile bool*>(shared);
    childCounters = static_cast<uint8_t*>(shared) + sizeof(bool);
    inputPath = "/proc/self/fd/" + std::to_string(inputFile.get());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!writeInput(data, size))
        crash("could not write the input file");
    Import::ImgFormat record{};
    PresetValueRange(&record);
    std::string path = inputPath;
    Import load(watchedChildren());
    const int result = load.DICOMImage(path, &record);
    takeChildCoverage();
    if (ownCodeDeath != -1) {
        char why[96];
        std::snprintf(why, sizeof why, "the import's child died in its own code, wait status 0x%x",
                      static_cast<unsigned>(ownCodeDeath));
        crash(why);
    }
    if (result == 1) {
        checkRecord(record);
        ReleaseSampleBuffer(&record);
    }
    return 0;
}
