/*
 * Checks how histogram equalization turns sample volumes into lookup maps, and how a preparation
 * step applies it to two volumes. Parameterized tests pass small volumes to Equalize, copy the raw
 * map it hands out into a vector and compare runs of entries with values worked out by hand. They
 * go from the plain unsigned map, through maps and texels of signed and unsigned formats, to
 * threshold values turned into map indices, and end with VolumePreparation. A map is built before
 * any remap, because the texels are looked up in it. The arrays Equalize allocates belong to the
 * test, which frees them through TakeMap.
 */
#include "dicom/importDicom.h"
#include "memory_volume.h"
#include "render/equalize.h"
#include "render/volumePreparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Entries first .. last of a map all hold value.
struct EntryRun {
    // Both ends are inclusive, so a run with first equal to last checks one entry.
    uint32_t first;
    uint32_t last;
    unsigned int value;
};

// Returns void because ASSERT_LT needs that to leave the function early. A run past the end of the
// map stops only this helper, and the calling test goes on. Entries that no run covers are not
// checked.
void ExpectEntries(const std::vector<unsigned int>& map, const std::vector<EntryRun>& runs) {
    for (const EntryRun& run : runs) {
        ASSERT_LT(run.last, map.size());
        for (uint32_t k = run.first; k <= run.last; ++k) {
            EXPECT_EQ(map[k], run.value) << "entry " << k;
        }
    }
}

// Takes ownership of the array: the copy is made first, then the unique_ptr frees the array with
// delete[] on return. The map must therefore come from new[], hold at least length entries and not
// be used by the caller afterwards.
std::vector<unsigned int> TakeMap(unsigned int* map, size_t length) {
    const std::unique_ptr<unsigned int[]> owned(map);
    return std::vector<unsigned int>(map, map + length);
}

std::vector<unsigned int> PartMap(int dimx, int dimy, int dimz, const std::vector<uint16_t>& volume,
                                  int nbitsalloc, uint32_t umax) {
    unsigned int* map = nullptr;
    Equalize eq;
    // An empty vector may still return a non-null data(), so null is passed explicitly; a read of
    // any sample would then show as a crash.
    eq.EqualizeHistogram(dimx, dimy, dimz, volume.empty() ? nullptr : volume.data(), nbitsalloc,
                         umax, &map);
    // The map has one entry for each value from 0 to umax, hence the one extra. Widening to size_t
    // comes before the addition, so the sum is not formed in 32 bits.
    return TakeMap(map, size_t(umax) + 1);
}

// --- The map of an unsigned 16-bit volume, as the renderer has always built it ------------

struct HistogramCase {
    // Becomes the suffix of the test name, so it must be unique in its suite and use only letters,
    // digits and underscores.
    std::string name;
    // Extents in x, y and z; their product must equal the number of samples, since that is how
    // many the equalizer may read.
    int dims[3];
    std::vector<uint16_t> samples;
    int nbitsalloc;
    // Largest value the map covers. In the cases with samples it is also the largest sample.
    uint32_t umax;
    std::vector<EntryRun> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the case type; without it a failure would print the raw bytes of the struct.
void PrintTo(const HistogramCase& c, std::ostream* os) {
    *os << c.name;
}

class EqualizeHistogramTest : public testing::TestWithParam<HistogramCase> {};

// The expected entries follow (cdf - cdfmin) * (L - 1) / (N - cdfmin), truncated, with N samples
// and L levels. For 0, 10, 10, 20 at 8 bits, entry 10 is (3 - 1) * 255 / (4 - 1) = 170, and
// entries 11 to 19 keep it because no sample raises the cdf there. When all samples are equal the
// divisor is 0, and the map is expected to hold zeros.
TEST_P(EqualizeHistogramTest, BuildsMapOfEverySampleValue) {
    const HistogramCase& c = GetParam();
    const std::vector<unsigned int> map =
        PartMap(c.dims[0], c.dims[1], c.dims[2], c.samples, c.nbitsalloc, c.umax);
    ExpectEntries(map, c.expected);
}

// 10 x 10 x 1 holding 0 .. 99 once each.
std::vector<uint16_t> ZeroToNinetyNine() {
    std::vector<uint16_t> v(100);
    std::iota(v.begin(), v.end(), uint16_t(0));
    return v;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, EqualizeHistogramTest,
    testing::Values(
        // counts 1, 2, 0, 1; cdf 1, 3, 3, 4; cdfmin 1
        HistogramCase{"TwoByTwo", {2, 2, 1}, {0, 1, 1, 3}, 16, 3,
                      {{0, 0, 0}, {1, 2, 43690}, {3, 3, 65535}}},
        // 32767.5 is truncated, not rounded
        HistogramCase{"TruncatesTowardZero", {3, 1, 1}, {0, 1, 2}, 16, 2,
                      {{0, 0, 0}, {1, 1, 32767}, {2, 2, 65535}}},
        HistogramCase{"AllEqualGivesZeros", {2, 2, 2}, {7, 7, 7, 7, 7, 7, 7, 7}, 16, 7,
                      {{0, 7, 0}}},
        // Values below the smallest sample would wrap to 2^32 - 65535 under the plain formula.
        HistogramCase{"HalfAndHalf", {2, 2, 1}, {100, 200, 200, 100}, 16, 200,
                      {{0, 199, 0}, {200, 200, 65535}}},
        // The start threshold 23 lands on 15225.
        HistogramCase{"StartThresholdEntry", {10, 10, 1}, ZeroToNinetyNine(), 16, 99,
                      {{0, 0, 0}, {23, 23, 15225}, {99, 99, 65535}}},
        // Counted four at a time: the last three samples come after the last full four.
        // counts 1, 2, 3, 1; cdf 1, 3, 6, 7; cdfmin 1
        HistogramCase{"SamplesPastTheLastFour", {7, 1, 1}, {2, 1, 0, 2, 1, 2, 3}, 16, 3,
                      {{0, 0, 0}, {1, 1, 21845}, {2, 2, 54612}, {3, 3, 65535}}},
        HistogramCase{"TwelveBits", {3, 1, 1}, {2, 0, 1}, 12, 2,
                      {{0, 0, 0}, {1, 1, 2047}, {2, 2, 4095}}},
        HistogramCase{"EightBits", {4, 1, 1}, {0, 10, 10, 20}, 8, 20,
                      {{0, 9, 0}, {10, 19, 170}, {20, 20, 255}}},
        // A single-frame record passed with its slice count of 0: nothing is read.
        HistogramCase{"NoSamplesGivesZeros", {4, 4, 0}, {}, 16, 3,
                      {{0, 3, 0}}}),
    [](const testing::TestParamInfo<HistogramCase>& info) { return info.param.name; });
// clang-format on

// What 8-bit samples look like when read two bytes at a time: values far above umax and L.
TEST(EqualizeHistogramRobustness, SamplesBeyondRangeAndLevelsStayInBounds) {
    // With 8 bits there are 256 levels and with umax 3 the map has four entries, so 0x1234, 0xFFFF
    // and 0x0300 lie beyond both; only 3 and 0 have an entry of their own.
    const std::vector<uint16_t> volume = {0x1234, 0xFFFF, 3, 0, 0x0300};
    const std::vector<unsigned int> map = PartMap(5, 1, 1, volume, 8, 3);
    // The exact entries are left open. As they may not fall from one to the next, the check of the
    // last entry against 255 bounds the earlier ones as well.
    for (size_t v = 1; v < map.size(); ++v) {
        EXPECT_LE(map[v - 1], map[v]);
    }
    EXPECT_EQ(map[0], 0u);
    EXPECT_LE(map[3], 255u);
}

// --- The map and the texels of every sample format the import produces -------------------

Equalize::Samples SamplesOf(int nbitsalloc, int32_t umin, int32_t umax, const void* buffer,
                            int count) {
    // The volume is laid out as a single row, count x 1 x 1. The samples are not copied here, so
    // the buffer has to outlive the result.
    return {count, 1, 1, static_cast<const char*>(buffer), nbitsalloc, umin, umax};
}

// Sample values are stored as the import stores them: one byte each for 8 bits allocated,
// else 16-bit elements holding the two's-complement pattern of negative values.
struct VolumeBuffer {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;

    // Fills only one of the two vectors, which data() and raw() rely on. The casts wrap negative
    // values to their bit pattern: -1 becomes 255 in a byte, and -1024 becomes 64512 in a word.
    VolumeBuffer(int nbitsalloc, const std::vector<int>& values) {
        for (int v : values) {
            if (nbitsalloc == 8) {
                bytes.push_back(uint8_t(v));
            } else {
                words.push_back(uint16_t(v));
            }
        }
    }
    const void* data() const {
        return bytes.empty() ? static_cast<const void*>(words.data()) : bytes.data();
    }
    // One of the two sizes is 0, so the sum is the byte count of whichever vector is in use.
    std::vector<uint8_t> raw() const {
        const auto* begin = static_cast<const uint8_t*>(data());
        return std::vector<uint8_t>(begin, begin + bytes.size() + 2 * words.size());
    }
};

struct VolumeCase {
    std::string name;
    int nbitsalloc;
    int32_t umin;
    int32_t umax;
    std::vector<int> values;
    // The sample value that entry 0 stands for: umin if it is negative, else 0. A range of 200 to
    // 255 still has base 0 and length 256, while -1024 to 3071 has base -1024 and length 4096.
    int32_t base;
    uint32_t length;
    // Indices count from base, not from sample value 0. Samples outside the range still weigh in:
    // for -1000, -10, 5 with umin -10, the first sample lies below the map but counts in the cdf,
    // so entry 0 is (2 - 1) * 65535 / (3 - 1) = 32767.
    std::vector<EntryRun> entries;
    // One texel per sample, in the order of values. For 40000, 0, 3 with umax 3, the sample 40000
    // takes the last entry, 32767, just as the sample 3 does.
    std::vector<unsigned int> texels;
};

void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.name;
}

class EqualizeVolumeTest : public testing::TestWithParam<VolumeCase> {
  protected:
    // The buffer is created first because samples points into it; the fixture holds both, so the
    // pointer stays valid for the whole test.
    void SetUp() override {
        const VolumeCase& c = GetParam();
        buffer = std::make_unique<VolumeBuffer>(c.nbitsalloc, c.values);
        samples = SamplesOf(c.nbitsalloc, c.umin, c.umax, buffer->data(), int(c.values.size()));
    }

    std::vector<unsigned int> BuildMap() {
        unsigned int* map = nullptr;
        eq.EqualizeVolume(samples, &map);
        // The length comes from the same samples the map was built from; another range would make
        // the copy too short or read past the array.
        return TakeMap(map, Equalize::MapLength(samples));
    }

    // Texel must match the allocated bits, uint8_t for 8 and uint16_t otherwise. The result is
    // widened to unsigned int so that one list of expected texels serves both widths.
    template <typename Texel>
    std::vector<unsigned int> Remap(const std::vector<unsigned int>& map) {
        std::vector<Texel> texels(GetParam().values.size());
        eq.RemapVolume(samples, map.data(), texels.data());
        return std::vector<unsigned int>(texels.begin(), texels.end());
    }

    Equalize eq;
    std::unique_ptr<VolumeBuffer> buffer;
    Equalize::Samples samples{};
};

TEST_P(EqualizeVolumeTest, BuildsMapFromBaseToUmax) {
    const VolumeCase& c = GetParam();
    EXPECT_EQ(Equalize::MapBase(samples), c.base);
    EXPECT_EQ(Equalize::MapLength(samples), c.length);
    ExpectEntries(BuildMap(), c.entries);
}

TEST_P(EqualizeVolumeTest, RemapsEverySampleAndLeavesTheRecordUnchanged) {
    const VolumeCase& c = GetParam();
    // Taken before the map is built, so the final comparison covers both steps, building and
    // remapping.
    const std::vector<uint8_t> before = buffer->raw();
    const std::vector<unsigned int> map = BuildMap();
    const std::vector<unsigned int> texels =
        c.nbitsalloc == 8 ? Remap<uint8_t>(map) : Remap<uint16_t>(map);
    EXPECT_EQ(texels, c.texels);
    EXPECT_EQ(buffer->raw(), before);
}

template <typename Texel>
std::vector<unsigned int> RemapSampleBySample(const Equalize::Samples& volume,
                                              const std::vector<unsigned int>& map) {
    // Built once from the whole volume and its full map; the pieces differ only in where they
    // start and how many samples they hold.
    const Equalize::Remapper<Texel> remapper(volume, map.data());
    const size_t width = volume.nbitsalloc == 8 ? 1 : 2;
    std::vector<unsigned int> texels;
    for (int i = 0; i < volume.dimx; ++i) {
        Equalize::Samples piece = volume;
        piece.dimx = 1;
        // The buffer is a char pointer, so the step is in bytes: sample 3 of a 16-bit volume
        // starts at byte 6.
        piece.buffer = volume.buffer + size_t(i) * width;
        Texel texel = 0;
        remapper.Remap(piece, &texel);
        texels.push_back(texel);
    }
    return texels;
}

// The loader remaps slab by slab: pieces of the volume take the texels of the whole.
TEST_P(EqualizeVolumeTest, RemapsPieceByPieceAsWhole) {
    const VolumeCase& c = GetParam();
    // RemapSampleBySample walks along x only, so further rows or slices would be left out.
    ASSERT_EQ(samples.dimy * samples.dimz, 1);
    const std::vector<unsigned int> map = BuildMap();
    EXPECT_EQ(c.nbitsalloc == 8 ? RemapSampleBySample<uint8_t>(samples, map)
                                : RemapSampleBySample<uint16_t>(samples, map),
              c.texels);
}

// Columns: name, nbitsalloc, umin, umax, sample values; then the map's base and length, its
// entries, and the texels of the samples.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    SampleFormats, EqualizeVolumeTest,
    testing::Values(
        VolumeCase{"Unsigned16", 16, 0, 3, {3, 0, 1, 1},
                   0, 4, {{0, 0, 0}, {1, 2, 43690}, {3, 3, 65535}},
                   {65535, 0, 43690, 43690}},
        // Hounsfield units: -1024 is held as 64512 and must still map to 0.
        VolumeCase{"Signed16Hounsfield", 16, -1024, 3071, {3071, -1024, 0, 0},
                   -1024, 4096, {{0, 1023, 0}, {1024, 4094, 43690}, {4095, 4095, 65535}},
                   {65535, 0, 43690, 43690}},
        VolumeCase{"Signed16FullRange", 16, -32768, 32767, {32767, -32768},
                   -32768, 65536, {{0, 65534, 0}, {65535, 65535, 65535}},
                   {65535, 0}},
        // A signed volume without negative samples reads exactly like an unsigned one.
        VolumeCase{"Signed16NonNegative", 16, 0, 2, {0, 1, 2},
                   0, 3, {{0, 0, 0}, {1, 1, 32767}, {2, 2, 65535}},
                   {0, 32767, 65535}},
        VolumeCase{"Unsigned8", 8, 0, 20, {20, 0, 10, 10},
                   0, 21, {{0, 9, 0}, {10, 19, 170}, {20, 20, 255}},
                   {255, 0, 170, 170}},
        VolumeCase{"Unsigned8HighValues", 8, 200, 255, {255, 200},
                   0, 256, {{0, 254, 0}, {255, 255, 255}},
                   {255, 0}},
        VolumeCase{"Signed8", 8, -128, 127, {127, -128, -1, -1},
                   -128, 256, {{0, 126, 0}, {127, 254, 170}, {255, 255, 255}},
                   {255, 0, 170, 170}},
        // A record reused for a second import keeps a range wider than its samples.
        VolumeCase{"RangeWiderThanSamples", 16, 0, 10, {5, 6},
                   0, 11, {{0, 5, 0}, {6, 10, 65535}},
                   {0, 65535}},
        // Samples the record's range does not cover take the entry of the nearest end.
        VolumeCase{"Unsigned16AboveUmax", 16, 0, 3, {40000, 0, 3},
                   0, 4, {{0, 2, 0}, {3, 3, 32767}},
                   {32767, 0, 32767}},
        VolumeCase{"Signed16BelowUmin", 16, -10, 5, {-1000, -10, 5},
                   -10, 16, {{0, 14, 32767}, {15, 15, 65535}},
                   {32767, 32767, 65535}},
        VolumeCase{"Unsigned8AboveUmax", 8, 0, 3, {250, 0, 3},
                   0, 4, {{0, 2, 0}, {3, 3, 127}},
                   {127, 0, 127}}),
    [](const testing::TestParamInfo<VolumeCase>& info) { return info.param.name; });
// clang-format on

// The preset range of a record that received no sample: a one-entry map, nothing read.
TEST(EqualizeVolumeEmpty, PresetRangeGivesOneZeroEntry) {
    Import::ImgFormat record{};
    PresetValueRange(&record);
    const Equalize::Samples samples{4, 4, 0, nullptr, 16, record.umin, record.umax};
    unsigned int* map = nullptr;
    // The map outlives the temporary Equalize, as it belongs to the caller.
    Equalize().EqualizeVolume(samples, &map);
    // The braces make a list of one element holding 0, so the comparison checks the length as well
    // as the value.
    EXPECT_EQ(TakeMap(map, Equalize::MapLength(samples)), std::vector<unsigned int>{0});
}

TEST(EqualizeVolumeUnsigned, MatchesTheMapOfEqualizeHistogram) {
    // A fixed seed repeats the same volume on each run.
    std::mt19937 random(5);
    std::normal_distribution<double> tissue(1200.0, 300.0);
    std::vector<uint16_t> volume(16 * 16 * 8);
    for (uint16_t& v : volume) {
        // Clamping comes before the cast, which could not represent a negative or too large draw.
        // It also keeps the smallest sample at 40 or more, so the final comparison fails if the
        // map of an unsigned volume began at umin instead of 0.
        v = uint16_t(std::clamp(tissue(random), 40.0, 4095.0));
    }
    const uint16_t umax = *std::max_element(volume.begin(), volume.end());
    const uint16_t umin = *std::min_element(volume.begin(), volume.end());
    const Equalize::Samples samples{16, 16,   8,   reinterpret_cast<const char*>(volume.data()),
                                    16, umin, umax};
    unsigned int* map = nullptr;
    Equalize().EqualizeVolume(samples, &map);
    EXPECT_EQ(TakeMap(map, Equalize::MapLength(samples)), PartMap(16, 16, 8, volume, 16, umax));
}

// --- Threshold values as map indices ------------------------------------------------------

struct IndexCase {
    int nbitsalloc;
    int32_t umin;
    int32_t umax;
    int value;
    uint32_t index;
};

// This suite has no name generator and its tests are only numbered, so this text is what
// identifies a failing case.
void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << "value " << c.value << " of " << c.nbitsalloc << " bits in " << c.umin << ".." << c.umax;
}

class MapIndexTest : public testing::TestWithParam<IndexCase> {};

// The index is value minus the map's base, clamped to the first and last entry. In -1024..3071 the
// value 23 gives 23 + 1024 = 1047, and 5000 stops at 4095. In 5..99 the base is 0, so 2 gives 2
// although it lies below umin, while -3 gives 0.
TEST_P(MapIndexTest, ClampsToTheMap) {
    const IndexCase& c = GetParam();
    // The buffer is null because the index has to follow from the format and the range alone.
    const Equalize::Samples samples{1, 1, 1, nullptr, c.nbitsalloc, c.umin, c.umax};
    EXPECT_EQ(Equalize::MapIndex(samples, c.value), c.index);
}

INSTANTIATE_TEST_SUITE_P(
    ThresholdValues, MapIndexTest,
    testing::Values(IndexCase{16, 5, 99, 23, 23}, IndexCase{16, 5, 99, 2, 2},
                    IndexCase{16, 5, 99, -3, 0}, IndexCase{16, 5, 99, 100, 99},
                    IndexCase{16, 5, 99, 70000, 99}, IndexCase{16, -1024, 3071, -2000, 0},
                    IndexCase{16, -1024, 3071, 0, 1024}, IndexCase{16, -1024, 3071, 23, 1047},
                    IndexCase{16, -1024, 3071, 5000, 4095}, IndexCase{8, 0, 20, 300, 20},
                    IndexCase{8, -128, 127, -128, 0}));

// --- Both volumes prepared for the renderer ------------------------------------------------

struct PreparationCase {
    std::string name;
    int nbitsalloc;
    // Whether the samples themselves are replaced by their equalized values, or only the maps are
    // made.
    bool inPlace;
    // Whether the work is started and awaited before take(), or left to take(). The expected
    // results are the same either way.
    bool startedAhead;
};

void PrintTo(const PreparationCase& c, std::ostream* os) {
    *os << c.name;
}

// The map does not tell its length here, so the caller must pass one no greater than the number of
// entries.
std::vector<unsigned int> Entries(const EqualizationMap& map, size_t length) {
    return std::vector<unsigned int>(map.get(), map.get() + length);
}

// The sample values of a record, read back from its buffer.
std::vector<unsigned int> SampleValues(const quorlyn_test::MemoryVolume& volume, size_t count) {
    const std::vector<char> bytes = volume.bytes();
    std::vector<unsigned int> values;
    for (size_t i = 0; i < count; ++i) {
        if (volume.record().nbitsalloc == 8) {
            values.push_back(uint8_t(bytes[i]));
        } else {
            // Reads the low byte first, so the bytes FF 7F give 32767. Going through uint8_t keeps
            // a negative char from spreading its sign into the high byte.
            values.push_back(uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8));
        }
    }
    return values;
}

class VolumePreparationTest : public testing::TestWithParam<PreparationCase> {};

// The two volumes hold different values, so that a map or a remap of the wrong volume shows.
TEST_P(VolumePreparationTest, EqualizesEachVolumeAndItsSamplesOnlyWhenAsked) {
    const PreparationCase& c = GetParam();
    quorlyn_test::MemoryVolume reference({3, 1, 1}, c.nbitsalloc, {0, 1, 2});
    // The repeated 10 makes cdfmin 2, so 20 maps to (3 - 2) / (4 - 2), half of the top level, and
    // 30 to the top. The reference reaches the same half with cdfmin 1 and three samples.
    quorlyn_test::MemoryVolume floating({4, 1, 1}, c.nbitsalloc, {10, 10, 20, 30});
    const unsigned int top = c.nbitsalloc == 8 ? 255 : 65535;
    // Integer division truncates as the map does: 255 gives 127 and 65535 gives 32767.
    const unsigned int half = top / 2;
    VolumePreparation preparation;
    preparation.setVolumes(reference.record(), floating.record());
    // Chosen before start(), so that work begun ahead already knows whether to rewrite the
    // samples.
    if (c.inPlace) {
        preparation.equalizeSamplesInPlace();
    }
    if (c.startedAhead) {
        preparation.start();
        preparation.await();
    }

    const EqualizedVolumes volumes = preparation.take();

    EXPECT_EQ(Entries(volumes.reference, 3), (std::vector<unsigned int>{0, half, top}));
    // Fatal on purpose, because the next lines index the map.
    ASSERT_NE(volumes.floating, nullptr);
    EXPECT_EQ(volumes.floating[10], 0u);
    EXPECT_EQ(volumes.floating[20], half);
    EXPECT_EQ(volumes.floating[30], top);
    EXPECT_EQ(volumes.samplesEqualized, c.inPlace);
    // The records are read back only after take(), when any rewriting is done. In place, each
    // sample now holds the map entry of its former value; otherwise it is as it was.
    EXPECT_EQ(SampleValues(reference, 3), c.inPlace ? (std::vector<unsigned int>{0, half, top})
                                                    : (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_EQ(SampleValues(floating, 4), c.inPlace ? (std::vector<unsigned int>{0, 0, half, top})
                                                   : (std::vector<unsigned int>{10, 10, 20, 30}));
}

INSTANTIATE_TEST_SUITE_P(
    StartUps, VolumePreparationTest,
    testing::Values(PreparationCase{"Kept", 16, false, false},
                    PreparationCase{"KeptStartedAhead", 16, false, true},
                    PreparationCase{"InPlace", 16, true, false},
                    PreparationCase{"InPlaceStartedAhead", 16, true, true},
                    PreparationCase{"BytesInPlaceStartedAhead", 8, true, true}),
    [](const testing::TestParamInfo<PreparationCase>& info) { return info.param.name; });

// What the work begun ahead made is taken once; a later take equalizes the records as they
// are then.
TEST(VolumePreparationAgain, TakesFreshMapsOfTheRecordsAsTheyAreNow) {
    quorlyn_test::MemoryVolume first({2, 1, 1}, 16, {0, 5});
    quorlyn_test::MemoryVolume second({3, 1, 1}, 16, {0, 1, 2});
    VolumePreparation preparation;
    preparation.setVolumes(first.record(), first.record());
    preparation.start();
    // Called without await(), so take() itself has to see the started work through.
    const EqualizedVolumes ahead = preparation.take();
    preparation.setVolumes(second.record(), second.record());
    // No start() precedes this one: the maps must be made from the second record here, not left
    // over from the first.
    const EqualizedVolumes again = preparation.take();

    // Read after the second take(), so the first result must keep its own maps. The samples 0 and
    // 5 give six entries, and only the last rises above 0.
    EXPECT_EQ(Entries(ahead.reference, 6), (std::vector<unsigned int>{0, 0, 0, 0, 0, 65535}));
    EXPECT_EQ(Entries(again.reference, 3), (std::vector<unsigned int>{0, 32767, 65535}));
    EXPECT_EQ(Entries(again.floating, 3), (std::vector<unsigned int>{0, 32767, 65535}));
}

} // namespace
