// Import of a folder of 300 single-frame 512 x 512 UINT16 files (150 MiB of samples), as the
// viewer runs it, next to a plain library read of every slice in the same run: each file read
// once with gdcm::ImageReader and its samples copied by Image::GetBuffer into a new buffer. Once
// with one rescale for the whole series, once PET-like with a Rescale Slope of its own in each
// slice. Each measurement runs in a process of its own, so that its peak resident memory (VmHWM,
// or that of the import's children when it is higher) is its own.
//
//   build/release/bench/series_import_bench [repetitions]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gdcmImageReader.h>
#include <gdcmTrace.h>

#include "bench_helpers.h"
#include "dicom/importDicom.h"
#include "dicom_fixture.h"

namespace {

using quorlyn_bench::Method;

const uint16_t kColumns = 512;
const uint16_t kRows = 512;
const uint32_t kSlices = 300;
const double kVolumeBytes = 2.0 * kColumns * kRows * kSlices;
const double kMiB = 1024.0 * 1024.0;

// What each step produced stays allocated until its process ends: the viewer never frees its
// volumes, so freeing them is no part of the measured time.
std::vector<std::unique_ptr<char[]>> keptUntilExit;

enum class Rescale { OneForAll, OnePerSlice };

bool writeSeries(const std::string& folder, Rescale rescale) {
    quorlyn_fixture::DicomFixture f;
    f.columns = kColumns;
    f.rows = kRows;
    f.frames = kSlices;
    f.bitsStored = 12;
    f.highBit = 11;
    f.pixelBytes.resize(static_cast<size_t>(kVolumeBytes));
    uint32_t noise = 2463534242u;
    for (size_t i = 0; i < f.pixelBytes.size(); i += 2) {
        const uint16_t sample = quorlyn_bench::nextNoise(noise) & 0x0fff;
        f.pixelBytes[i] = static_cast<uint8_t>(sample & 0xff);
        f.pixelBytes[i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    std::filesystem::create_directories(folder);
    if (rescale == Rescale::OneForAll)
        return quorlyn_fixture::writeSeries(folder, f);
    return quorlyn_fixture::writeSeries(folder, f, [](size_t slice) {
        const std::string slope = std::to_string(0.5 + 0.01 * static_cast<double>(slice));
        return std::vector<quorlyn_fixture::Element>{{0x0028, 0x1053, "DS", slope}};
    });
}

bool plainRead(const std::string& folder) {
    for (uint32_t k = 0; k < kSlices; ++k) {
        gdcm::ImageReader reader;
        reader.SetFileName((folder + "/" + quorlyn_fixture::seriesFileName(k)).c_str());
        if (!reader.Read())
            return false;
        const gdcm::Image& image = reader.GetImage();
        keptUntilExit.emplace_back(new char[image.GetBufferLength()]);
        if (!image.GetBuffer(keptUntilExit.back().get()))
            return false;
    }
    return true;
}

bool import(const std::string& folder) {
    Import::ImgFormat record{};
    PresetValueRange(&record);
    std::string name = folder;
    Import load;
    return load.DICOMImage(name, &record) == 1;
}

bool compare(const quorlyn_fixture::ScratchDirectory& dir, Rescale rescale, int repetitions) {
    const std::string folder =
        dir.file(rescale == Rescale::OneForAll ? "series" : "series_slope_per_slice");
    if (!quorlyn_bench::measuredInChild([&] { return writeSeries(folder, rescale); }).ok) {
        std::cerr << "could not write the benchmark series" << std::endl;
        return false;
    }
    // brings the files into the page cache
    quorlyn_bench::measuredInChild([&] { return plainRead(folder); });

    Method plain{"ImageReader::Read + GetBuffer, each slice", [&] { return plainRead(folder); }};
    Method ours{"Import::DICOMImage of the folder", [&] { return import(folder); }};
    if (!quorlyn_bench::measureInRounds({&plain, &ours}, repetitions))
        return false;

    std::printf("\n%u files of %u x %u UINT16, 12 bits stored, %s, %.1f MiB of samples; median "
                "of %d runs\n",
                kSlices, kColumns, kRows,
                rescale == Rescale::OneForAll ? "one rescale" : "a Rescale Slope per slice",
                kVolumeBytes / kMiB, repetitions);
    std::printf("%-40s %12s %12s %14s\n", "method", "wall ms", "peak MiB", "peak / volume");
    printRow(plain, kVolumeBytes);
    printRow(ours, kVolumeBytes);
    std::printf("import / plain read: time %.2f (target <= 1.00); import peak / volume %.2f "
                "(target <= 1.30)\n",
                ours.medianMilliseconds() / plain.medianMilliseconds(),
                ours.peakBytes / kVolumeBytes);
    std::filesystem::remove_all(folder);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The library's warnings about the generated slices would break up the table; the import
    // keeps them off as well.
    gdcm::Trace::SetWarning(false);
    const quorlyn_fixture::ScratchDirectory dir;
    if (dir.path().empty())
        return 1;
    return compare(dir, Rescale::OneForAll, repetitions) &&
                   compare(dir, Rescale::OnePerSlice, repetitions)
               ? 0
               : 1;
}
