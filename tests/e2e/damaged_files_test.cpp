// Damaged variants of the real scanner files, each handed to the viewer: cut inside the file
// meta information, inside the data set and inside Pixel Data, and with a few bytes
// overwritten. The variants are made here from a fixed seed, the same at every run. Whatever
// the damage, the viewer ends by itself with status 0, never by a signal, a hang or a sanitizer
// report, and a file it cannot import is reported on standard error.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "damaged_volume_run.h"
#include "dicom_fixture.h"

using quorlyn_fixture::ScratchDirectory;
using quorlyn_test::expectEndedByItself;
using quorlyn_test::runOnDamagedVolume;

namespace {

const char* const kFiles[] = {
    "emri_small.dcm",
    "emri_small_big_endian.dcm",
    "emri_small_rle.dcm",
    "emri_small_jpeg2000_lossless.dcm",
    "emri_small_jpegls_lossless.dcm",
    "enhanced_mr_64x64x6.dcm",
    "enhanced_mr_64x64x64.dcm",
};

enum class Damage { CutInMetaInformation, CutInDataSet, CutInPixelData, Overwritten };

// How many variants of each damage every file gets.
const int kCutsPerPart = 3;
const int kOverwrites = 8;

struct Variant {
    const char* file;
    Damage damage;
    int index;
    unsigned seed; // of the overwritten bytes
};

std::vector<Variant> variants() {
    std::vector<Variant> all;
    unsigned seed = 0;
    for (const char* file : kFiles) {
        for (Damage d :
             {Damage::CutInMetaInformation, Damage::CutInDataSet, Damage::CutInPixelData})
            for (int i = 0; i < kCutsPerPart; ++i)
                all.push_back({file, d, i, 0});
        for (int i = 0; i < kOverwrites; ++i)
            all.push_back({file, Damage::Overwritten, i, ++seed});
    }
    return all;
}

std::string nameOf(const Variant& v) {
    static const char* const kDamages[] = {"CutInMetaInformation", "CutInDataSet", "CutInPixelData",
                                           "Overwritten"};
    std::string file = v.file;
    file = file.substr(0, file.find('.'));
    return file + "_" + kDamages[static_cast<int>(v.damage)] + "_" + std::to_string(v.index);
}

void PrintTo(const Variant& v, std::ostream* os) {
    *os << nameOf(v);
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Where the parts of a file lie: the file meta information runs from the preamble to the end
// of its group (its length is the value of its first element, (0002,0000)), and the Pixel
// Data element is the last one, in either byte order.
struct Layout {
    size_t metaEnd;
    size_t pixelData; // the start of the Pixel Data element
};

Layout layoutOf(const std::string& content) {
    const size_t kGroupLengthValue = 132 + 8;
    uint32_t groupLength = 0;
    for (int i = 3; i >= 0; --i)
        groupLength = groupLength << 8 | static_cast<unsigned char>(content[kGroupLengthValue + i]);
    const size_t little = content.rfind(std::string("\xe0\x7f\x10\x00", 4));
    const size_t big = content.rfind(std::string("\x7f\xe0\x00\x10", 4));
    const size_t pixelData = little == std::string::npos ? big
                             : big == std::string::npos  ? little
                                                         : std::max(little, big);
    return {kGroupLengthValue + 4 + groupLength, pixelData};
}

// Cut i of kCutsPerPart, spread evenly over the bytes from `from` to `to`, both excluded.
size_t cutBetween(size_t from, size_t to, int i) {
    return from + (to - from) * static_cast<size_t>(i + 1) / (kCutsPerPart + 1);
}

// A few bytes overwritten with random values: mostly in the header, where they change what
// the file says, and one anywhere.
std::string overwritten(std::string content, const Layout& layout, unsigned seed) {
    std::mt19937 generator(seed);
    const size_t header = std::min(content.size(), layout.pixelData + 12);
    for (int i = 0; i < 4; ++i)
        content[generator() % header] = static_cast<char>(generator() & 0xff);
    content[generator() % content.size()] = static_cast<char>(generator() & 0xff);
    return content;
}

std::string damaged(const Variant& v) {
    std::string content = contentOf(std::string(QUORLYN_SCANNER_DICOM_DIR) + "/" + v.file);
    if (content.size() < 200)
        return content;
    const Layout layout = layoutOf(content);
    EXPECT_NE(layout.pixelData, std::string::npos) << v.file;
    switch (v.damage) {
    case Damage::CutInMetaInformation:
        content.resize(cutBetween(132, layout.metaEnd, v.index));
        break;
    case Damage::CutInDataSet:
        content.resize(cutBetween(layout.metaEnd, layout.pixelData, v.index));
        break;
    case Damage::CutInPixelData:
        content.resize(cutBetween(layout.pixelData, content.size(), v.index));
        break;
    case Damage::Overwritten:
        content = overwritten(content, layout, v.seed);
        break;
    }
    return content;
}

class DamagedFile : public testing::TestWithParam<Variant> {};

TEST_P(DamagedFile, EndsTheRunByItselfAndReportsAFailedImport) {
    ScratchDirectory dir;
    const std::string path = dir.file(nameOf(GetParam()) + ".dcm");
    std::ofstream(path, std::ios::binary) << damaged(GetParam());
    expectEndedByItself(runOnDamagedVolume(path, dir.file("matrix.txt")), path);
}

INSTANTIATE_TEST_SUITE_P(RealFiles, DamagedFile, testing::ValuesIn(variants()),
                         [](const auto& info) { return nameOf(info.param); });

} // namespace
