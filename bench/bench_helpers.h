#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/types.h>

// What the benchmark programs share: medians and timing, peak memory, a measurement in a child
// process of its own, a hidden GL window and the noise of the generated volumes.
namespace quorlyn_bench {

using Clock = std::chrono::steady_clock;

// The middle value of a run's measurements (the upper middle one of an even count); there must
// be at least one.
double median(std::vector<double> values);

double millisecondsSince(Clock::time_point start);

// Wall-clock milliseconds that `step` takes.
template <typename Step> double millisecondsOf(Step&& step) {
    const Clock::time_point start = Clock::now();
    step();
    return millisecondsSince(start);
}

// A field of /proc/<pid>/status in KiB: VmRSS (resident now) or VmHWM (resident at the peak);
// -1 when it cannot be read.  Without a pid, this process's.
long statusKiB(const std::string& field, pid_t pid = 0);

// Starts a new peak of this process's resident size (VmHWM) from the present one.
void resetResidentPeak();

// Runs `fill` in a child process with its standard output sent to /dev/null, so that the
// child starts from this process's memory as it is and its peak is its own; `fill` writes a
// report of `bytes` bytes, which lands in `report`.  False when the child ended without sending
// it.
bool reportFromChild(const std::function<void(void* report)>& fill, void* report, size_t bytes);

// What `step` returns when run in a child process as above; nothing when the child ended
// without reporting it.
template <typename Result>
std::optional<Result> inChildProcess(const std::function<Result()>& step) {
    static_assert(std::is_trivially_copyable_v<Result>, "the result crosses a pipe as bytes");
    Result result{};
    const bool reported = reportFromChild(
        [&step](void* report) {
            const Result value = step();
            std::memcpy(report, &value, sizeof value);
        },
        &result, sizeof result);
    return reported ? std::optional<Result>(result) : std::nullopt;
}

// Runs `step` with standard output sent to /dev/null: the shader loader, the matrix reader and
// the keys report on it, and a benchmark's table should stand alone.
void quietly(const std::function<void()>& step);

// What one run of a step cost, measured in a child process of its own (measuredInChild).
struct Measurement {
    double milliseconds = 0;
    double peakBytes = 0;
    bool ok = false;
};

// Runs step in a child process with standard output discarded; the child reports the step's
// wall time, whether it succeeded and its peak resident memory: its own (VmHWM), or that of the
// largest process it waited for plus *unmappedBytes (memory that such a process filled but no
// process has mapped yet), when that is higher.
Measurement measuredInChild(const std::function<bool()>& step,
                            const double* unmappedBytes = nullptr);

// A way of doing the work that a benchmark compares, with its measurements.
struct Method {
    Method(const char* name, std::function<bool()> step) : name(name), step(std::move(step)) {}

    const char* name;
    std::function<bool()> step;
    std::vector<double> milliseconds; // one per round
    double peakBytes = 0;             // the highest of the rounds

    double medianMilliseconds() const { return median(milliseconds); }
};

// Runs every method once per round, each in a child process of its own (measuredInChild), so
// that a slow spell of the machine weighs on all of them alike rather than on whichever ran
// during it. False when a step failed (reported on standard error).
bool measureInRounds(const std::vector<Method*>& methods, int repetitions,
                     const double* unmappedBytes = nullptr);

// One row of a benchmark's table: name, median wall time, peak memory in MiB and as a multiple
// of the volume's bytes.
void printRow(const Method& m, double volumeBytes);

// A hidden window with the viewer's pixel format (RGBA, double-buffered, depth), its OpenGL
// context current and GLEW's entry points loaded.  False without an X display, where freeglut
// would end the process, and without OpenGL 3.0.
bool openHiddenGlWindow(const char* title, int width, int height);

// Milliseconds of one upload of 16-bit samples as the viewer's 3D texture (16-bit luminance),
// until the driver has finished with them; the texture is deleted afterwards.
double uploadMilliseconds(int width, int height, int depth, const void* samples);

// The next value of a xorshift generator: cheap, repeatable noise for the generated volumes.
inline uint32_t nextNoise(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

} // namespace quorlyn_bench
