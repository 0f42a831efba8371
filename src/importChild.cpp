#include "importChild.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace import_child {
namespace {

// What the child leaves for the parent, in a mapping that both share. The parent reads it
// only after the child has ended.
struct Progress {
    std::atomic<int> step{static_cast<int>(Step::Parse)};
    std::atomic<int> code{static_cast<int>(Code::Library)};
    std::atomic<bool> finished{false};
    int result = 0;
    Import::ImgFormat record{};
    RawSamples rawSamples;
    bool hasSamples = false;
    size_t sampleBytes = 0;
};

// Set in the child only: the shared progress, the file that receives the samples, and the
// child's own standard error and /dev/null, between which its descriptor 2 switches.
Progress* childProgress = nullptr;
int childSampleFile = -1;
int childOwnErrors = -1;
int childNowhere = -1;
bool childQuiet = false;

Hooks hooks;
bool withoutChild = false;

// A child that takes longer than this has hung: for some JPEG processes the library runs an
// external decoder, which loops forever on some damaged data. The limit grows with the file,
// so that a large volume has all the time it needs.
const int kSecondsForAnyFile = 60;
const off_t kBytesPerSecond = 1 << 20;

size_t pageSize() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Pages of a buffer of length bytes; an empty buffer still gets one, so that it has an address.
size_t dataBytes(size_t length) {
    const size_t page = pageSize();
    return (std::max<size_t>(length, 1) + page - 1) / page * page;
}

// The data pages, then the guard page.
size_t mappedBytes(size_t length) {
    return dataBytes(length) + pageSize();
}

// A fresh buffer costs one page fault per page at its first access, which for a large volume
// takes about as long as the conversion itself; populating its pages in one call is only a
// hint, so a kernel that refuses it changes nothing.
void populate(char* buffer, size_t length) {
#ifdef MADV_POPULATE_WRITE
    madvise(buffer, dataBytes(length), MADV_POPULATE_WRITE);
#else
    (void)buffer;
    (void)length;
#endif
}

// The bytes between the end of the samples and the guard page are addressable; under
// AddressSanitizer an access to them is reported all the same.
char* withSlackPoisoned(char* buffer, size_t length) {
    ASAN_POISON_MEMORY_REGION(buffer + length, dataBytes(length) - length);
    return buffer;
}

void unmap(char* buffer, size_t length) {
    ASAN_UNPOISON_MEMORY_REGION(buffer, dataBytes(length));
    munmap(buffer, mappedBytes(length));
}

// The shared file, mapped with the guard page beyond its end, where any access faults.
char* mapSampleFile(int sampleFile, size_t length) {
    void* memory =
        mmap(nullptr, mappedBytes(length), PROT_READ | PROT_WRITE, MAP_SHARED, sampleFile, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<char*>(memory);
}

char* mapPrivate(size_t length) {
    void* memory = mmap(nullptr, mappedBytes(length), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    char* buffer = static_cast<char*>(memory);
    if (mprotect(buffer + dataBytes(length), pageSize(), PROT_NONE) != 0) {
        munmap(buffer, mappedBytes(length));
        return nullptr;
    }
    populate(buffer, length);
    return buffer;
}

char* mapChildSampleFile(size_t length) {
    if (ftruncate(childSampleFile, static_cast<off_t>(length)) != 0)
        return nullptr;
    childProgress->hasSamples = true;
    childProgress->sampleBytes = length;
    char* buffer = mapSampleFile(childSampleFile, length);
    if (buffer != nullptr)
        populate(buffer, length);
    return buffer;
}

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

// In the parent, after the child has ended: the same file, mapped as the record's buffer. Its
// pages exist already; mapping them all in one call costs less than a fault at every page
// later.
char* mapChildSamples(int sampleFile, size_t length) {
    char* buffer = mapSampleFile(sampleFile, length);
    if (buffer == nullptr)
        return nullptr;
#ifdef MADV_POPULATE_READ
    madvise(buffer, dataBytes(length), MADV_POPULATE_READ);
#endif
    return withSlackPoisoned(buffer, length);
}

// The file that receives the samples lives in memory only; its pages stay alive as long as a
// mapping of it does, so closing it loses nothing.
int newSampleFile() {
    return memfd_create("quorlyn-samples", MFD_CLOEXEC);
}

void setQuiet(bool quiet) {
    if (quiet == childQuiet || childOwnErrors < 0 || childNowhere < 0)
        return;
    if (dup2(quiet ? childNowhere : childOwnErrors, STDERR_FILENO) >= 0)
        childQuiet = quiet;
}

// Whatever sits in a stream buffer at the fork would otherwise be written by both processes.
void flushConsole() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

// The child leads a process group of its own, so that a child that has hung goes together with
// whatever it started; its report reaches a terminal that stops background writers all the
// same, and it dies with the viewer.
void leadOwnGroup(pid_t parent) {
    setpgid(0, 0);
    std::signal(SIGTTOU, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
}

// Ends with _exit: the parent's exit handlers and static destructors are not the child's to run.
[[noreturn]] void runChild(pid_t parent, Progress* progress, int sampleFile,
                           Import::ImgFormat* volData, RawSamples* rawSamples,
                           const ParseAndConvert& importFile) {
    leadOwnGroup(parent);
    childProgress = progress;
    childSampleFile = sampleFile;
    if (hooks.childStarted != nullptr)
        hooks.childStarted();
    childOwnErrors = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    childNowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int result = importFile(volData, rawSamples);
    {
        const Running own(Code::Own);
        progress->record = *volData;
        progress->rawSamples = *rawSamples;
        progress->result = result;
        flushConsole();
    }
    progress->finished = true;
    if (hooks.childEnding != nullptr)
        hooks.childEnding();
    _exit(0);
}

int timeLimitSeconds(const std::string& filename) {
    if (hooks.timeLimitSeconds > 0)
        return hooks.timeLimitSeconds;
    struct stat file {};
    const off_t size = stat(filename.c_str(), &file) == 0 ? file.st_size : 0;
    return kSecondsForAnyFile + static_cast<int>(size / kBytesPerSecond);
}

// False when the child was still running at the end of the time limit. A kernel without
// process descriptors gets no limit.
bool endsWithin(pid_t pid, int seconds) {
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

void reportDeath(const std::string& filename, const Progress& progress, int status) {
    const bool parsing = progress.step == static_cast<int>(Step::Parse);
    std::cerr << (parsing ? "Failed to read: " : "Could not read image from: ") << filename
              << std::endl;
    if (progress.code == static_cast<int>(Code::Own) && hooks.diedInOwnCode != nullptr)
        hooks.diedInOwnCode(filename, status);
}

// The child's record, with the samples it wrote mapped as the buffer, and where it found the
// raw samples in the file.
int bringBack(const std::string& filename, const Progress& progress, int sampleFile,
              Import::ImgFormat* volData, RawSamples* rawSamples) {
    char* const buffer = volData->buffer;
    *volData = progress.record;
    volData->buffer = buffer;
    *rawSamples = progress.rawSamples;
    if (progress.result != 1 || !progress.hasSamples)
        return progress.result;
    volData->buffer = mapChildSamples(sampleFile, progress.sampleBytes);
    if (volData->buffer != nullptr)
        return 1;
    std::cerr << "Could not read image from: " << filename << std::endl;
    return 0;
}

} // namespace

void enter(Step step) {
    if (childProgress != nullptr)
        childProgress->step = static_cast<int>(step);
}

Running::Running(Code code)
    : previousCode_(childProgress != nullptr ? static_cast<Code>(childProgress->code.load())
                                             : Code::Library),
      previouslyQuiet_(childQuiet) {
    if (childProgress == nullptr)
        return;
    childProgress->code = static_cast<int>(code);
    setQuiet(code == Code::Library);
}

Running::~Running() {
    if (childProgress == nullptr)
        return;
    childProgress->code = static_cast<int>(previousCode_);
    setQuiet(previouslyQuiet_);
}

char* newSampleBuffer(size_t length) {
    char* buffer = childProgress != nullptr ? mapChildSampleFile(length) : mapPrivate(length);
    return buffer == nullptr ? nullptr : withSlackPoisoned(buffer, length);
}

void releaseSampleBuffer(char* buffer, size_t length) {
    if (buffer != nullptr)
        unmap(buffer, length);
}

int run(const std::string& filename, Import::ImgFormat* volData, RawSamples* rawSamples,
        const ParseAndConvert& importFile) {
    if (withoutChild)
        return importFile(volData, rawSamples);
    const SharedProgress shared;
    const Descriptor sampleFile(newSampleFile());
    const pid_t parent = getpid();
    pid_t pid = -1;
    if (shared.get() != nullptr && sampleFile.get() >= 0) {
        flushConsole();
        pid = fork();
    }
    if (pid < 0) {
        std::cerr << "Failed to read: " << filename << std::endl;
        return 0;
    }
    if (pid == 0)
        runChild(parent, shared.get(), sampleFile.get(), volData, rawSamples, importFile);
    setpgid(pid, pid);
    if (!endsWithin(pid, timeLimitSeconds(filename)))
        kill(-pid, SIGKILL);
    int status = 0;
    const bool waited = waitFor(pid, &status);
    if (!endedByItself(*shared.get(), waited, status)) {
        reportDeath(filename, *shared.get(), status);
        return 0;
    }
    return bringBack(filename, *shared.get(), sampleFile.get(), volData, rawSamples);
}

void runInThisProcess(bool inThisProcess) {
    withoutChild = inThisProcess;
}

void setHooks(const Hooks& newHooks) {
    hooks = newHooks;
}

} // namespace import_child
