// Import of a 512 x 512 x 300 UINT16 multi-frame file (150 MiB of samples) next to one plain
// library read of the same file, in the same run: once with 16 bits stored, once with the 12
// bits stored of most scanners (for which the library cleans the unused bits on its own copy).
// The import runs twice: as the viewer runs it, parsing in a child process (which leaves these
// raw samples in the file for the viewer's process to read), and entirely in this process,
// which shows what the child costs. Each measurement runs in a process of its own, so that its peak
// resident memory (VmHWM, or that of the import's child when it is higher) is its own.
//
//   build/release/bench/import_bench [repetitions]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gdcmImageReader.h>

#include "bench_helpers.h"
#include "dicom/importDicom.h"
#include "dicom/importIsolation.h"
#include "dicom_fixture.h"

namespace {

using quorlyn_bench::Method;

const uint16_t kColumns = 512;
const uint16_t kRows = 512;
const uint32_t kFrames = 300;
const double kVolumeBytes = 2.0 * kColumns * kRows * kFrames;
const double kMiB = 1024.0 * 1024.0;

// What each step produced stays allocated until its process ends: the viewer never frees its
// volumes, so freeing them is no part of the measured time.
std::unique_ptr<char[]> keptUntilExit;

// Samples that the import's child may have written into the shared file without mapping them:
// resident, though in no process's resident set until the parent maps them. Counted whenever
// the import ran a child: an upper bound for raw samples, which the parent reads itself.
double unmappedSampleBytes = 0;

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
    keptUntilExit.reset(new char[image.GetBufferLength()]);
    return image.GetBuffer(keptUntilExit.get());
}

bool import(const std::string& path, bool inThisProcess) {
    ImportIsolation isolation;
    isolation.inThisProcess = inThisProcess;
    Import::ImgFormat record{};
    PresetValueRange(&record);
    std::string name = path;
    Import load(isolation);
    const bool ok = load.DICOMImage(name, &record) == 1;
    if (!inThisProcess)
        unmappedSampleBytes = record.length;
    return ok;
}

// The median over the rounds of what the child added to the import of the same round.
double medianCostOfChild(const Method& inThisProcess, const Method& inChild) {
    std::vector<double> differences;
    for (size_t i = 0; i < inChild.milliseconds.size(); ++i)
        differences.push_back(inChild.milliseconds[i] - inThisProcess.milliseconds[i]);
    return quorlyn_bench::median(differences);
}

bool compare(const quorlyn_fixture::ScratchDirectory& dir, uint16_t bitsStored, int repetitions) {
    const std::string path = dir.file("volume_" + std::to_string(bitsStored) + ".dcm");
    if (!quorlyn_bench::measuredInChild([&] { return writeVolume(path, bitsStored); }).ok) {
        std::cerr << "could not write the benchmark volume" << std::endl;
        return false;
    }
    // brings the file into the page cache
    quorlyn_bench::measuredInChild([&] { return plainRead(path); });

    Method plain{"ImageReader::Read + GetBuffer copy", [&] { return plainRead(path); }};
    Method local{"Import::DICOMImage, in this process", [&] { return import(path, true); }};
    Method ours{"Import::DICOMImage, parsing in child", [&] { return import(path, false); }};
    if (!quorlyn_bench::measureInRounds({&plain, &local, &ours}, repetitions, &unmappedSampleBytes))
        return false;
    const double cost = medianCostOfChild(local, ours);

    std::printf("\n%u x %u x %u UINT16, %u bits stored, %.1f MiB of samples; median of %d "
                "runs\n",
                kColumns, kRows, kFrames, bitsStored, kVolumeBytes / kMiB, repetitions);
    std::printf("%-40s %12s %12s %14s\n", "method", "wall ms", "peak MiB", "peak / volume");
    printRow(plain, kVolumeBytes);
    printRow(local, kVolumeBytes);
    printRow(ours, kVolumeBytes);
    std::printf("import / plain read: time %.2f (target <= 1.00), peak memory %.2f\n",
                ours.medianMilliseconds() / plain.medianMilliseconds(),
                ours.peakBytes / plain.peakBytes);
    std::printf("cost of the child (median of the rounds' differences): %.1f ms, %.1f %% of the "
                "import in this process (target < 5 %%)\n",
                cost, 100.0 * cost / local.medianMilliseconds());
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
