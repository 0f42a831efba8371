// Import of a 512 x 512 x 300 UINT16 multi-frame file (150 MiB of samples) next to one plain
// library read of the same file, in the same run: once with 16 bits stored, once with the 12
// bits stored of most scanners (for which the library cleans the unused bits on its own copy).
// Each measurement runs in a process of its own, so that its peak resident memory (VmHWM) is
// its own.
//
//   build/release/bench/import_bench [repetitions]

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gdcmImageReader.h>

#include "dicom_fixture.h"
#include "importDicom.h"

namespace {

const uint16_t kColumns = 512;
const uint16_t kRows = 512;
const uint32_t kFrames = 300;
const double kVolumeBytes = 2.0 * kColumns * kRows * kFrames;
const double kMiB = 1024.0 * 1024.0;

struct Measurement {
    double milliseconds = 0;
    double peakBytes = 0;
    bool ok = false;
};

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Runs step in a child process with standard output discarded; the child reports the step's
// wall time, its own peak resident memory and whether the step succeeded.
Measurement inChild(const std::function<bool()>& step) {
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = step();
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        const Measurement m{elapsed.count(), 1024.0 * peakResidentKiB(), ok};
        const ssize_t written = write(channel[1], &m, sizeof m);
        _exit(written == sizeof m ? 0 : 1);
    }
    close(channel[1]);
    Measurement m;
    const bool received = pid > 0 && read(channel[0], &m, sizeof m) == sizeof m;
    close(channel[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (!received)
        m.ok = false;
    return m;
}

bool writeVolume(const std::string& path, uint16_t bitsStored) {
    quorlyn_fixture::DicomFixture f;
    f.columns = kColumns;
    f.rows = kRows;
    f.frames = kFrames;
    f.bitsStored = bitsStored;
    f.highBit = static_cast<uint16_t>(bitsStored - 1);
    f.pixelBytes.resize(static_cast<size_t>(kVolumeBytes));
    for (size_t i = 0; i < f.pixelBytes.size(); i += 2) {
        const uint16_t sample = static_cast<uint16_t>(((i / 2) * 2654435761u) >> 20) & 0x0fff;
        f.pixelBytes[i] = static_cast<uint8_t>(sample & 0xff);
        f.pixelBytes[i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    return quorlyn_fixture::writeDicom(path, f);
}

bool plainRead(const std::string& path) {
    gdcm::ImageReader reader;
    reader.SetFileName(path.c_str());
    if (!reader.Read())
        return false;
    const gdcm::Image& image = reader.GetImage();
    std::unique_ptr<char[]> buffer(new char[image.GetBufferLength()]);
    return image.GetBuffer(buffer.get());
}

bool import(const std::string& path) {
    Import::ImgFormat record{};
    record.umax = -(1 << 30);
    record.umin = 1 << 30;
    std::string name = path;
    Import load;
    const bool ok = load.DICOMImage(name, &record) == 1;
    delete[] record.buffer;
    return ok;
}

struct Summary {
    double medianMilliseconds;
    double peakBytes;
};

Summary measure(const char* name, const std::function<bool()>& step, int repetitions) {
    std::vector<double> times;
    double peak = 0;
    for (int i = 0; i < repetitions; ++i) {
        const Measurement m = inChild(step);
        if (!m.ok) {
            std::cerr << name << " failed" << std::endl;
            std::exit(1);
        }
        times.push_back(m.milliseconds);
        peak = std::max(peak, m.peakBytes);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], peak};
}

void printRow(const char* name, const Summary& s) {
    std::printf("%-34s %12.1f %12.1f %14.2f\n", name, s.medianMilliseconds, s.peakBytes / kMiB,
                s.peakBytes / kVolumeBytes);
}

bool compare(const quorlyn_fixture::ScratchDirectory& dir, uint16_t bitsStored, int repetitions) {
    const std::string path = dir.file("volume_" + std::to_string(bitsStored) + ".dcm");
    if (!inChild([&] { return writeVolume(path, bitsStored); }).ok) {
        std::cerr << "could not write the benchmark volume" << std::endl;
        return false;
    }
    inChild([&] { return plainRead(path); }); // brings the file into the page cache

    const Summary plain = measure(
        "plain read", [&] { return plainRead(path); }, repetitions);
    const Summary ours = measure(
        "import", [&] { return import(path); }, repetitions);

    std::printf("\n%u x %u x %u UINT16, %u bits stored, %.1f MiB of samples; median of %d "
                "runs\n",
                kColumns, kRows, kFrames, bitsStored, kVolumeBytes / kMiB, repetitions);
    std::printf("%-34s %12s %12s %14s\n", "method", "wall ms", "peak MiB", "peak / volume");
    printRow("ImageReader::Read + GetBuffer copy", plain);
    printRow("Import::DICOMImage", ours);
    std::printf("import / plain read: time %.2f (target <= 1.00), peak memory %.2f\n",
                ours.medianMilliseconds / plain.medianMilliseconds,
                ours.peakBytes / plain.peakBytes);
    std::printf("import peak / volume: %.2f (target <= 2.20)\n", ours.peakBytes / kVolumeBytes);
    std::remove(path.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const quorlyn_fixture::ScratchDirectory dir;
    if (dir.path().empty())
        return 1;
    return compare(dir, 16, repetitions) && compare(dir, 12, repetitions) ? 0 : 1;
}
