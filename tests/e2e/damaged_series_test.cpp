// Damaged variants of the real sagittal series, each handed to the viewer as both volumes: one
// slice cut inside its file meta information, inside its data set or inside Pixel Data, or with
// a few bytes overwritten; or a slice missing. (A slice held twice is no damage: its copy is
// left out.) The variants are made here from a fixed seed, the same at every run. Whatever the
// damage, the viewer ends by itself with status 0, never by a signal, a hang or a sanitizer report,
// and a folder it cannot import is reported on standard error.

#include <algorithm>
#include <filesystem>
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

const std::string kSeries = std::string(QUORLYN_SCANNER_DICOM_DIR) + "/series_sag_86x86x63";

enum class Damage { CutInMetaInformation, CutInDataSet, CutInPixelData, Overwritten, Missing };

struct Variant {
    Damage damage;
    int slice; // the instance number of the damaged slice, 1 to 63
    unsigned seed;
};

std::vector<Variant> variants() {
    std::vector<Variant> all;
    unsigned seed = 0;
    for (int slice : {1, 32, 63}) {
        for (Damage d : {Damage::CutInMetaInformation, Damage::CutInDataSet, Damage::CutInPixelData,
                         Damage::Missing})
            all.push_back({d, slice, 0});
        for (int i = 0; i < 4; ++i)
            all.push_back({Damage::Overwritten, slice, ++seed});
    }
    return all;
}

std::string nameOf(const Variant& v) {
    static const char* const kDamages[] = {"CutInMetaInformation", "CutInDataSet", "CutInPixelData",
                                           "Overwritten", "Missing"};
    std::string name =
        std::string(kDamages[static_cast<int>(v.damage)]) + "_slice" + std::to_string(v.slice);
    return v.damage == Damage::Overwritten ? name + "_" + std::to_string(v.seed) : name;
}

void PrintTo(const Variant& v, std::ostream* os) {
    *os << nameOf(v);
}

std::string fileOf(int slice) {
    char name[16];
    std::snprintf(name, sizeof name, "6001%03d.dcm", slice);
    return name;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The file meta information ends with its group, whose length is the value of its first
// element; the Pixel Data element is the last one.
size_t metaEnd(const std::string& content) {
    const size_t kGroupLengthValue = 132 + 8;
    uint32_t groupLength = 0;
    for (int i = 3; i >= 0; --i)
        groupLength = groupLength << 8 | static_cast<unsigned char>(content[kGroupLengthValue + i]);
    return kGroupLengthValue + 4 + groupLength;
}

std::string damaged(std::string content, const Variant& v) {
    const size_t pixelData = content.rfind(std::string("\xe0\x7f\x10\x00", 4));
    EXPECT_NE(pixelData, std::string::npos);
    std::mt19937 generator(v.seed);
    switch (v.damage) {
    case Damage::CutInMetaInformation:
        content.resize((132 + metaEnd(content)) / 2);
        break;
    case Damage::CutInDataSet:
        content.resize((metaEnd(content) + pixelData) / 2);
        break;
    case Damage::CutInPixelData:
        content.resize((pixelData + content.size()) / 2);
        break;
    case Damage::Overwritten:
        for (int i = 0; i < 4; ++i)
            content[generator() % (pixelData + 12)] = static_cast<char>(generator() & 0xff);
        break;
    case Damage::Missing:
        break;
    }
    return content;
}

// The series copied into folder with the variant's damage.
void writeVariant(const std::string& folder, const Variant& v) {
    std::filesystem::copy(kSeries, folder);
    const std::string path = folder + "/" + fileOf(v.slice);
    if (v.damage == Damage::Missing) {
        std::filesystem::remove(path);
        return;
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    const std::string content = damaged(contentOf(path), v);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

class DamagedSeries : public testing::TestWithParam<Variant> {};

TEST_P(DamagedSeries, EndsTheRunByItselfAndReportsAFailedImport) {
    ScratchDirectory dir;
    const std::string folder = dir.file(nameOf(GetParam()));
    writeVariant(folder, GetParam());
    expectEndedByItself(runOnDamagedVolume(folder, dir.file("matrix.txt")), folder);
}

INSTANTIATE_TEST_SUITE_P(RealSeries, DamagedSeries, testing::ValuesIn(variants()),
                         [](const auto& info) { return nameOf(info.param); });

} // namespace
