// The mask and value-range rules on bytes in memory: every pixel format, in place or into a
// new buffer, and piece by piece as the raw samples are read from a file.

#include "dicom/sampleConversion.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct ConversionCase {
    const char* name;
    SampleFormat format;
    std::vector<uint8_t> source;
    std::vector<uint8_t> converted;
    int32_t umin;
    int32_t umax;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

using PF = gdcm::PixelFormat;

// A range that any sample lowers and raises.
struct Range {
    int32_t umin = std::numeric_limits<int32_t>::max();
    int32_t umax = std::numeric_limits<int32_t>::min();
};

// clang-format off
const ConversionCase kCases[] = {
    {"Unsigned8Unchanged", {PF::UINT8, 8, 8}, {0, 255, 7, 128}, {0, 255, 7, 128}, 0, 255},
    {"Signed8ReadSigned", {PF::INT8, 8, 8}, {0x80, 0x7f, 0xff, 0}, {0x80, 0x7f, 0xff, 0}, -128, 127},
    {"Unsigned16LittleEndian", {PF::UINT16, 16, 16}, {0x34, 0x12, 0xff, 0xff}, {0x34, 0x12, 0xff, 0xff},
     0x1234, 0xffff},
    {"Unsigned12StoredClearsTheHighNibble", {PF::UINT16, 16, 12}, {0x23, 0xf1, 0xff, 0x0f},
     {0x23, 0x01, 0xff, 0x0f}, 0x0123, 0x0fff},
    {"Signed16KeepsTwosComplement", {PF::INT16, 16, 16}, {0x00, 0xfc, 0xff, 0x0b},
     {0x00, 0xfc, 0xff, 0x0b}, -1024, 3071},
    // Signed values with fewer bits stored take the sign of their top stored bit, whatever the
    // bits above it hold: a CT's -1024 stays -1024, stray high bits never reach the value.
    {"Signed12IsSignExtended", {PF::INT16, 16, 12}, {0xff, 0xff, 0x02, 0x00},
     {0xff, 0xff, 0x02, 0x00}, -1, 2},
    {"Signed12CtRange", {PF::INT16, 16, 12}, {0x00, 0x0c, 0xff, 0x07, 0x00, 0x00},
     {0x00, 0xfc, 0xff, 0x07, 0x00, 0x00}, -1024, 2047},
    {"Signed12StrayHighBitsIgnored", {PF::INT16, 16, 12}, {0x00, 0x7c, 0xbf, 0xf0, 0xff, 0x5f},
     {0x00, 0xfc, 0xbf, 0x00, 0xff, 0xff}, -1024, 191},
    {"Signed4StoredFillsFromBitThree", {PF::INT16, 16, 4}, {0x08, 0x00, 0xf7, 0x12},
     {0xf8, 0xff, 0x07, 0x00}, -8, 7},
    // 32-bit values wait for the map of the whole volume: copied as stored, the range untouched.
    {"Unsigned32CopiedAsStored", {PF::UINT32, 32, 32}, {0x01, 0x02, 0x03, 0x04},
     {0x01, 0x02, 0x03, 0x04}, Range().umin, Range().umax},
    // Fewer than eight bits stored clear the whole high byte; more stored than allocated
    // clear nothing.
    {"Unsigned4StoredClearsTheHighByte", {PF::UINT16, 16, 4}, {0x0f, 0xff, 0x01, 0x80},
     {0x0f, 0x00, 0x01, 0x00}, 1, 15},
    {"MoreStoredThanAllocatedClearsNothing", {PF::UINT16, 16, 20}, {0x01, 0xf0, 0x02, 0x00},
     {0x01, 0xf0, 0x02, 0x00}, 2, 0xf001},
    // The last byte of an odd length holds no whole sample and is left alone.
    {"OddLengthLeavesTheLastByte", {PF::UINT16, 16, 16}, {0x05, 0x00, 0x77}, {0x05, 0x00, 0x00},
     5, 5},
};
// clang-format on

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, IntoANewBuffer) {
    const ConversionCase& c = GetParam();
    std::vector<uint8_t> destination(c.source.size(), 0);
    Range range;
    convertSamples(c.format, c.source.data(), c.source.size(),
                   reinterpret_cast<char*>(destination.data()), &range.umin, &range.umax);
    EXPECT_EQ(destination, c.converted);
    EXPECT_EQ(range.umin, c.umin);
    EXPECT_EQ(range.umax, c.umax);
}

TEST_P(Conversion, InPlace) {
    const ConversionCase& c = GetParam();
    std::vector<uint8_t> samples = c.source;
    Range range;
    convertSamples(c.format, samples.data(), samples.size(),
                   reinterpret_cast<char*>(samples.data()), &range.umin, &range.umax);
    const size_t whole = c.format.nbitsalloc == 16 ? samples.size() / 2 * 2 : samples.size();
    EXPECT_EQ(std::vector<uint8_t>(samples.begin(), samples.begin() + whole),
              std::vector<uint8_t>(c.converted.begin(), c.converted.begin() + whole));
    EXPECT_EQ(range.umin, c.umin);
    EXPECT_EQ(range.umax, c.umax);
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, Conversion, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pieces widen the range that earlier pieces left, and never narrow it.
TEST(ConversionInPieces, GivesTheRangeOfTheWhole) {
    const SampleFormat format{PF::INT16, 16, 16};
    const std::vector<uint8_t> samples = {0x10, 0x00, 0xf0, 0xff, 0x00, 0x01, 0x05, 0x00};
    std::vector<uint8_t> destination(samples.size());
    Range range;
    for (size_t offset = 0; offset < samples.size(); offset += 2)
        convertSamples(format, samples.data() + offset, 2,
                       reinterpret_cast<char*>(destination.data()) + offset, &range.umin,
                       &range.umax);
    EXPECT_EQ(destination, samples);
    EXPECT_EQ(range.umin, -16);
    EXPECT_EQ(range.umax, 256);
}

TEST(ConversionOfNoSample, LeavesTheRangeAlone) {
    Range range;
    const uint8_t byte = 9;
    char destination = 0;
    for (const PF::ScalarType stype : {PF::UINT8, PF::UINT16}) {
        convertSamples({stype, stype == PF::UINT8 ? uint16_t{8} : uint16_t{16}, 8}, &byte,
                       stype == PF::UINT8 ? 0 : 1, &destination, &range.umin, &range.umax);
        EXPECT_EQ(range.umin, Range().umin);
        EXPECT_EQ(range.umax, Range().umax);
    }
}

} // namespace
