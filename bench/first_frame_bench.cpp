// Start to first frame of the viewer on a 512 x 512 x 300 UINT16 pair, and the viewer's peak
// memory, next to what the same run measures for the work no viewer can skip: two plain reads
// of the files by the DICOM library and two uploads of the volumes as 3D textures.
//
//   scripts/with-xvfb.sh build/release/bench/first_frame_bench [repetitions]
//       [--viewer PATH] [--keep DIR]
//
// Run from the project root (the viewer reads ./shaders/).  The viewer is the real executable
// in its window, this build's unless --viewer names another (a viewer built from an older
// commit, to compare); --keep writes the pair into DIR and leaves it there.  Its first picture
// is the first that appears in the window, seen by reading the window's middle back from the X
// server every few milliseconds; its finished frame is the first capture of the picture that
// then stays, unchanged and with the viewer idle, for longer than the viewer waits before it
// draws the full frame of a view that moved.

#include <GL/glew.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdcmImageReader.h>

#include "bench_helpers.h"
#include "dicom_fixture.h"
#include "window_capture.h"

namespace {

const uint16_t kColumns = 512;
const uint16_t kRows = 512;
const uint32_t kFrames = 300;
const size_t kSamples = size_t(kColumns) * kRows * kFrames;
const double kVolumeBytes = 2.0 * double(kSamples);
const double kMiB = 1024.0 * 1024.0;
// Between two looks at the window: short against the seconds measured, long enough not to
// take much of the two cores from the viewer.
const double kPollSeconds = 0.01;
const double kTimeoutSeconds = 300.0;

using quorlyn_bench::Clock;
using quorlyn_bench::median;
using quorlyn_bench::millisecondsSince;

// A CT-like body, 12 bits stored: an ellipsoid of soft tissue with a denser core, a little
// noise, placed off centre by `shift` columns so that the two volumes of the pair differ.
std::vector<uint8_t> phantomBytes(int shift) {
    std::vector<uint8_t> bytes(kSamples * 2);
    uint32_t noise = 2463534242u;
    size_t i = 0;
    for (uint32_t z = 0; z < kFrames; ++z) {
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kColumns; ++x, i += 2) {
                const int jitter = int(quorlyn_bench::nextNoise(noise) & 31);
                const double dx = (x - kColumns / 2 - shift) / (0.4 * kColumns);
                const double dy = (y - kRows / 2) / (0.3 * kRows);
                const double dz = (double(z) - kFrames / 2) / (0.45 * kFrames);
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                int value = jitter;
                if (r < 1.0) {
                    value += r < 0.35 ? 2400 : 1000;
                }
                bytes[i] = uint8_t(value & 0xff);
                bytes[i + 1] = uint8_t(value >> 8);
            }
        }
    }
    return bytes;
}

bool writeVolume(const std::string& path, int shift) {
    quorlyn_fixture::DicomFixture f;
    f.columns = kColumns;
    f.rows = kRows;
    f.frames = kFrames;
    f.bitsStored = 12;
    f.highBit = 11;
    f.pixelBytes = phantomBytes(shift);
    return quorlyn_fixture::writeDicom(path, f);
}

// One plain read in a child process of its own, as the viewer's import runs in a fresh
// process; the child reports its wall time.
double plainReadMilliseconds(const std::string& path) {
    return quorlyn_bench::inChildProcess<double>([&path] {
               const auto start = Clock::now();
               gdcm::ImageReader reader;
               reader.SetFileName(path.c_str());
               bool ok = reader.Read();
               if (ok) {
                   const gdcm::Image& image = reader.GetImage();
                   std::unique_ptr<char[]> buffer(new char[image.GetBufferLength()]);
                   ok = image.GetBuffer(buffer.get());
               }
               return ok ? millisecondsSince(start) : -1.0;
           })
        .value_or(-1.0);
}

pid_t startViewer(const std::vector<std::string>& arguments) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

struct ViewerRun {
    double firstPicture = -1; // ms from the start to the first picture in the window
    double settled = -1;      // ms to the finished 600 x 600 frame
    double peakBytes = -1;    // the viewer's peak resident memory, up to the finished frame
};

ViewerRun runViewer(const std::vector<std::string>& arguments) {
    ViewerRun run;
    quorlyn_window::XConnection x;
    const auto start = Clock::now();
    const pid_t pid = startViewer(arguments);
    const auto alive = [pid](double) {
        return quorlyn_window::sleepFor(kPollSeconds) && waitpid(pid, nullptr, WNOHANG) == 0;
    };
    const unsigned long window =
        quorlyn_window::waitForWindow(x, pid, "QUOR-LYN", kTimeoutSeconds, alive);
    // The middle of the window lies inside both phantoms whatever the window's size.
    const auto middleLit = [&] {
        return quorlyn_window::showsSomething(x.capture(window, 140, 140, 20, 20));
    };
    while (window != 0 && !middleLit() && millisecondsSince(start) < kTimeoutSeconds * 1000 &&
           alive(kPollSeconds)) {
    }
    if (window != 0 && middleLit()) {
        run.firstPicture = millisecondsSince(start);
        Clock::time_point shown;
        const auto settled = quorlyn_window::settledAt(pid, 600, 600, &shown);
        bool done = false;
        quorlyn_window::waitForPicture(
            x, window, [&](const quorlyn_window::Picture& p) { return done = settled(p); },
            kTimeoutSeconds, [](double s) { return quorlyn_window::sleepFor(s); });
        run.settled = done ? std::chrono::duration<double, std::milli>(shown - start).count() : -1;
        run.peakBytes = 1024.0 * double(quorlyn_bench::statusKiB("VmHWM", pid));
        x.requestClose(window);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return run;
}

struct Options {
    int repetitions = 3;
    std::string viewer = QUORLYN_EXECUTABLE;
    std::string keep;
};

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--viewer") == 0 && hasValue) {
            options.viewer = argv[++i];
        } else if (std::strcmp(argv[i], "--keep") == 0 && hasValue) {
            options.keep = argv[++i];
        } else if (std::atoi(argv[i]) > 0) {
            options.repetitions = std::atoi(argv[i]);
        } else {
            std::fprintf(stderr, "first_frame_bench: unknown option %s\n", argv[i]);
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        return 1;
    }
    const int repetitions = options->repetitions;
    if (!quorlyn_bench::openHiddenGlWindow("QUOR-LYN first frame bench", 64, 64)) {
        std::fprintf(stderr, "first_frame_bench: needs an X display with OpenGL 3.0 "
                             "(run it under scripts/with-xvfb.sh)\n");
        return 1;
    }
    const quorlyn_fixture::ScratchDirectory scratch;
    const std::string dir = options->keep.empty() ? scratch.path() : options->keep;
    const std::string reference = dir + "/reference.dcm";
    const std::string floating = dir + "/floating.dcm";
    const std::string matrix = dir + "/matrix.txt";
    std::error_code noFolder;
    std::filesystem::create_directories(dir, noFolder);
    if (noFolder || !writeVolume(reference, 0) || !writeVolume(floating, 40)) {
        std::fprintf(stderr, "first_frame_bench: cannot write the volumes\n");
        return 1;
    }
    std::ofstream(matrix) << "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n";
    plainReadMilliseconds(reference); // brings both files into the page cache
    plainReadMilliseconds(floating);

    std::vector<double> reads;
    std::vector<double> uploads;
    std::vector<double> first;
    std::vector<double> settled;
    double peak = 0;
    const std::vector<uint8_t> samples = phantomBytes(0);
    for (int r = 0; r < repetitions; ++r) {
        reads.push_back(plainReadMilliseconds(reference) + plainReadMilliseconds(floating));
        const auto upload = [&samples] {
            return quorlyn_bench::uploadMilliseconds(kColumns, kRows, int(kFrames), samples.data());
        };
        uploads.push_back(upload() + upload());
        const ViewerRun run = runViewer({options->viewer, reference, floating, matrix});
        if (run.firstPicture < 0 || run.settled < 0) {
            std::fprintf(stderr, "first_frame_bench: the viewer drew no picture\n");
            return 1;
        }
        first.push_back(run.firstPicture);
        settled.push_back(run.settled);
        peak = std::max(peak, run.peakBytes);
    }

    const double baseline = median(reads) + median(uploads);
    std::printf("Start to first frame, %u x %u x %u UINT16 pair (2 x %.1f MiB of samples), "
                "median of %d runs, on %s\n",
                kColumns, kRows, kFrames, kVolumeBytes / kMiB, repetitions,
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("%-58s %10s\n", "step", "ms");
    std::printf("%-58s %10.0f\n", "two plain reads (ImageReader::Read + GetBuffer)", median(reads));
    std::printf("%-58s %10.0f\n", "two uploads as 16-bit luminance 3D textures", median(uploads));
    std::printf("%-58s %10.0f\n", "sum: the unavoidable work", baseline);
    std::printf("%-58s %10.0f\n", "viewer: start to the first picture in the window",
                median(first));
    std::printf("%-58s %10.0f\n", "viewer: start to the finished 600 x 600 frame", median(settled));
    std::printf("viewer: %s\n", options->viewer.c_str());
    // Older viewers draw their first picture at the toolkit's default window size, before the
    // window takes its 600 x 600; the finished frame follows at the full size.
    std::printf("first picture / sum: %.2f, finished frame / sum: %.2f (target <= 2.00)\n",
                median(first) / baseline, median(settled) / baseline);
    std::printf("finished frame: %.2f s (target <= 2.0 s)\n", median(settled) / 1000.0);
    std::printf("viewer peak memory: %.1f MiB = %.2f x the two volumes' bytes "
                "(target <= 2.50, and <= 2.40 since the volumes load in parallel)\n",
                peak / kMiB, peak / (2.0 * kVolumeBytes));
    return 0;
}
