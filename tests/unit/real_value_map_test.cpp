// The one linear map that brings 32-bit, float and per-slice rescaled volumes into 16-bit samples,
// through the stage's own interface: the map chosen, every sample's real value within half a
// step of the true one, the order of the values kept, at least 12 bits between the smallest and
// the largest value, and values that are not finite counted as the smallest.

#include "dicom/realValueMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using PF = gdcm::PixelFormat;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Stored values of the format's scalar type, in the machine's byte order.
std::vector<char> storedBytes(const SampleFormat& format, const std::vector<double>& values) {
    std::vector<char> bytes(values.size() * storedValueBytes(format));
    for (size_t i = 0; i < values.size(); ++i) {
        char* at = bytes.data() + i * storedValueBytes(format);
        const auto put = [at](auto value) { std::memcpy(at, &value, sizeof value); };
        switch (format.stype) {
        case PF::UINT16:
            put(static_cast<uint16_t>(values[i]));
            break;
        case PF::INT16:
            put(static_cast<int16_t>(values[i]));
            break;
        case PF::UINT32:
            put(static_cast<uint32_t>(values[i]));
            break;
        case PF::INT32:
            put(static_cast<int32_t>(values[i]));
            break;
        case PF::FLOAT32:
            put(static_cast<float>(values[i]));
            break;
        default:
            put(values[i]);
        }
    }
    return bytes;
}

std::vector<uint16_t> samplesOf(const std::vector<char>& bytes, size_t count) {
    std::vector<uint16_t> samples(count);
    std::memcpy(samples.data(), bytes.data(), 2 * count);
    return samples;
}

struct MapCase {
    const char* name;
    SampleFormat format;
    std::vector<double> stored;       // as written into the buffer
    std::vector<SliceRescale> slices; // the stored values split evenly among them
    std::vector<double> real;         // the true real values; NaN where not finite
    RealValueMap map;                 // expected
    std::vector<uint16_t> samples;    // expected where given exactly
};

void PrintTo(const MapCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const MapCase kCases[] = {
    // RT dose: 32-bit unsigned doses, Dose Grid Scaling giving Gy.
    {"Uint32DoseGridScaling", {PF::UINT32, 32, 32}, {0, 1000, 70000000, 35000123, 12345678},
     {{1e-6, 0}}, {0, 1e-3, 70, 35.000123, 12.345678}, {70.0 / 65535, 0}, {}},
    {"Int32WideRange", {PF::INT32, 32, 32}, {-100000, 0, 1, 100000, 99999},
     {{1, 0}}, {-100000, 0, 1, 100000, 99999}, {200000.0 / 65535, -100000}, {}},
    // Integers whose range fits in 16 bits keep every value.
    {"Int32NarrowRangeKeepsValues", {PF::INT32, 32, 32}, {-1000, 0, 5, 3000},
     {{1, 0}}, {-1000, 0, 5, 3000}, {1, -1000}, {0, 1000, 1005, 4000}},
    {"Uint32RescaledKeepsValues", {PF::UINT32, 32, 32}, {10, 20, 30, 65545},
     {{0.5, -3}}, {2, 7, 12, 32769.5}, {0.5, 2}, {0, 10, 20, 65535}},
    {"Float32ParametricMap", {PF::FLOAT32, 32, 32}, {-1.5, 0, 0.001, 2.75, 1e6},
     {{1, 0}}, {-1.5, 0, 0.001f, 2.75, 1e6}, {1000001.5 / 65535, -1.5}, {}},
    {"Float64TinyValues", {PF::FLOAT64, 64, 64}, {1e-9, 2e-9, 3e-9, -5e-10, 2.5e-9},
     {{1, 0}}, {1e-9, 2e-9, 3e-9, -5e-10, 2.5e-9}, {3.5e-9 / 65535, -5e-10}, {}},
    {"Float64RescaledIntegersSpreadOverSixteenBits", {PF::FLOAT64, 64, 64}, {0, 1, 2},
     {{1, 0}}, {0, 1, 2}, {2.0 / 65535, 0}, {}},
    {"ConstantVolume", {PF::FLOAT32, 32, 32}, {4.5, 4.5, 4.5},
     {{1, 0}}, {4.5, 4.5, 4.5}, {1, 4.5}, {0, 0, 0}},
    // A negative slope turns the stored order round; the samples follow the real values.
    {"NegativeRescaleSlope", {PF::INT32, 32, 32}, {0, 10, 4},
     {{-1, 0}}, {0, -10, -4}, {10.0 / 65535, -10}, {65535, 0, 39321}},
    // PET: 16-bit slices, each with a slope and intercept of its own.
    {"PerSliceSlopes", {PF::UINT16, 16, 16}, {0, 100, 200, 0, 100, 200},
     {{0.5, 0}, {2, 10}}, {0, 50, 100, 10, 210, 410}, {410.0 / 65535, 0}, {}},
    // The bits rule comes before the rescale: stray high bits ignored, signed values extended.
    {"PerSliceSigned12StoredWithStrayBits", {PF::INT16, 16, 12},
     {static_cast<int16_t>(0x7c00), 0x07ff, static_cast<int16_t>(0xf0bf), 0x0001},
     {{1, 0}, {3, -1024}}, {-1024, 2047, 573 - 1024, 3 - 1024}, {3071.0 / 65535, -1024}, {}},
    {"PerSliceUnsigned12StrayBitsCleared", {PF::UINT16, 16, 12},
     {static_cast<double>(0xf123), 5, 0x0fff, static_cast<double>(0x8001)},
     {{1, 0}, {2, 0}}, {0x123, 5, 2 * 0xfff, 2}, {8188.0 / 65535, 2}, {}},
    {"SlicesSharingOneRescaleKeepValues", {PF::INT16, 16, 16}, {0, 4095, -5, 17},
     {{1, -1024}, {1, -1024}}, {-1024, 3071, -1029, -1007}, {1, -1029}, {5, 4100, 0, 22}},
    // Values that are not finite count as the smallest value.
    {"Float32NaNAndInfinities", {PF::FLOAT32, 32, 32}, {kNaN, 1, kInf, 3, -kInf},
     {{1, 0}}, {kNaN, 1, kNaN, 3, kNaN}, {2.0 / 65535, 1}, {0, 0, 0, 65535, 0}},
    {"Float64NothingFinite", {PF::FLOAT64, 64, 64}, {kNaN, kInf},
     {{1, 0}}, {kNaN, kNaN}, {1, 0}, {0, 0}},
    {"Int32RealValueBeyondDouble", {PF::INT32, 32, 32}, {0, 10, 5},
     {{1e308, 0}}, {0, kNaN, kNaN}, {1e308, 0}, {0, 0, 0}},
};
// clang-format on

class RealValueMapping : public testing::TestWithParam<MapCase> {};

TEST_P(RealValueMapping, ChoosesTheMapAndWritesTheSamplesInPlace) {
    const MapCase& c = GetParam();
    std::vector<char> bytes = storedBytes(c.format, c.stored);
    const std::vector<char> untouchedTail(bytes.begin() + 2 * c.stored.size(), bytes.end());
    const size_t perSlice = c.stored.size() / c.slices.size();
    const MappedSamples mapped = mapToSixteenBits(c.format, bytes.data(), perSlice, c.slices);
    const std::vector<uint16_t> samples = samplesOf(bytes, c.stored.size());

    EXPECT_NEAR(mapped.map.slope, c.map.slope, 1e-9 * c.map.slope);
    EXPECT_NEAR(mapped.map.intercept, c.map.intercept, 1e-9 * std::fabs(c.map.intercept) + 1e-300);
    if (!c.samples.empty()) {
        EXPECT_EQ(samples, c.samples);
    }
    EXPECT_EQ(std::vector<char>(bytes.begin() + 2 * c.stored.size(), bytes.end()), untouchedTail);
    EXPECT_EQ(mapped.smallest, *std::min_element(samples.begin(), samples.end()));
    EXPECT_EQ(mapped.largest, *std::max_element(samples.begin(), samples.end()));

    size_t nonFinite = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        if (!std::isfinite(c.real[i])) {
            ++nonFinite;
            EXPECT_EQ(samples[i], 0);
            continue;
        }
        // Every sample stands for its real value within half a step of the map.
        const double real = mapped.map.slope * samples[i] + mapped.map.intercept;
        EXPECT_LE(std::fabs(real - c.real[i]), mapped.map.slope * (0.5 + 1e-6));
        // The order of the real values is kept.
        for (size_t j = 0; j < samples.size(); ++j) {
            if (std::isfinite(c.real[j]) && c.real[i] < c.real[j]) {
                EXPECT_LE(samples[i], samples[j]) << "against " << j;
            }
        }
    }
    EXPECT_EQ(mapped.nonFinite, nonFinite);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RealValueMapping, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// At least 12 bits between the smallest and the largest value, whatever their range.
TEST(RealValueMappingResolution, KeepsAtLeastTwelveBitsOverTheRange) {
    for (const double range : {1e-30, 1e-6, 1.0, 4095.0, 65536.0, 1e9, 1e300}) {
        SCOPED_TRACE(range);
        const SampleFormat format{PF::FLOAT64, 64, 64};
        std::vector<double> values;
        for (int i = 0; i <= 4096; ++i)
            values.push_back(-range / 3 + range * i / 4096);
        std::vector<char> bytes = storedBytes(format, values);
        const MappedSamples mapped =
            mapToSixteenBits(format, bytes.data(), values.size(), {SliceRescale{}});
        const std::vector<uint16_t> samples = samplesOf(bytes, values.size());
        EXPECT_GE(mapped.largest - mapped.smallest, 4095);
        for (size_t i = 1; i < samples.size(); ++i)
            ASSERT_LT(samples[i - 1], samples[i]) << "values " << i - 1 << " and " << i;
    }
}

TEST(RealValueMappingOfNoSample, WritesNothing) {
    char untouched = 7;
    const MappedSamples mapped = mapToSixteenBits({PF::INT32, 32, 32}, &untouched, 0, {{2, 1}});
    EXPECT_EQ(untouched, 7);
    EXPECT_EQ(mapped.nonFinite, 0u);
    EXPECT_EQ(mapped.smallest, 0);
    EXPECT_EQ(mapped.largest, 0);
}

struct LineCase {
    RealValueMap map;
    const char* line;
};

TEST(RealValueMapLine, GivesTheRealValueOfASample) {
    for (const LineCase& c :
         {LineCase{{0.5, 2}, "Real value = 0.5 * sample + 2\n"},
          LineCase{{1, -1024}, "Real value = 1 * sample - 1024\n"},
          LineCase{{70.0 / 65535, 0}, "Real value = 0.00106813 * sample + 0\n"}}) {
        testing::internal::CaptureStdout();
        printRealValueMap(c.map);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

TEST(NonFiniteSampleLine, NamesTheFileAndTheCount) {
    testing::internal::CaptureStderr();
    reportNonFiniteSamples("map.dcm", 0);
    reportNonFiniteSamples("map.dcm", 1);
    reportNonFiniteSamples("map.dcm", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "1 sample is not finite (NaN or infinite) and counted as the smallest value in: "
              "map.dcm\n"
              "3 samples are not finite (NaN or infinite) and counted as the smallest value in: "
              "map.dcm\n");
}

} // namespace
