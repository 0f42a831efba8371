// The sample buffer, value range and grid that an import leaves in the record: the bits and
// range rules per pixel format, 32-bit and float volumes brought into 16 bits by their map, the
// same record whatever the transfer syntax, and the real scanner files checked by fingerprint.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "dicom_fixture.h"
#include "import_run.h"
#include "platform/fileDescriptor.h"
#include "record_fingerprint.h"

using quorlyn_fixture::DicomFixture;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_test::fingerprint;
using quorlyn_test::importFixture;
using quorlyn_test::importInto;
using quorlyn_test::ImportRun;
using Syntax = gdcm::TransferSyntax;

namespace {

const std::string kScannerDicom = QUORLYN_SCANNER_DICOM_DIR;

std::vector<uint16_t> wordsOf(const VolumeRecord& r) {
    const uint16_t* first = reinterpret_cast<const uint16_t*>(r.buffer);
    return std::vector<uint16_t>(first, first + r.length / 2);
}

std::vector<uint8_t> bytesOf(const VolumeRecord& r) {
    return std::vector<uint8_t>(r.buffer, r.buffer + r.length);
}

// A 2 x 2 x 2 volume of the given pixel format holding exactly these sample bytes.
DicomFixture smallVolume(uint16_t allocated, uint16_t stored, uint16_t representation,
                         std::vector<uint8_t> bytes) {
    DicomFixture f;
    f.columns = 2;
    f.rows = 2;
    f.frames = 2;
    f.bitsAllocated = allocated;
    f.bitsStored = stored;
    f.highBit = static_cast<uint16_t>(stored - 1);
    f.pixelRepresentation = representation;
    f.pixelBytes = std::move(bytes);
    return f;
}

struct SampleCase {
    const char* name;
    DicomFixture fixture;
    std::vector<uint16_t> words; // expected elements of a 16-bit buffer
    std::vector<uint8_t> bytes;  // expected bytes of an 8-bit buffer
    int32_t umin;
    int32_t umax;
};

void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<SampleCase> sampleCases() {
    using quorlyn_fixture::littleEndianWords;
    return {
        {"Unsigned12BitsStoredClearsStrayBits",
         smallVolume(16, 12, 0,
                     littleEndianWords(std::vector<uint16_t>{0xf123, 0x0fff, 0x1000, 0x0005, 0xa7d0,
                                                             0x0800, 0x0010, 0x8001})),
         {0x0123, 0x0fff, 0x0000, 0x0005, 0x07d0, 0x0800, 0x0010, 0x0001},
         {},
         0,
         0x0fff},
        {"Signed16KeepsTwosComplement",
         smallVolume(16, 16, 1,
                     littleEndianWords(std::vector<int16_t>{-1024, 3071, 0, -1, 100, -7, 2000, 1})),
         {64512, 3071, 0, 65535, 100, 65529, 2000, 1},
         {},
         -1024,
         3071},
        // A CT's 12 stored bits sign-extended from the top one, whatever the bits above hold.
        {"Signed12CtValuesSignExtended",
         smallVolume(16, 12, 1,
                     littleEndianWords(std::vector<uint16_t>{0x0c00, 0x07ff, 0x7c00, 0xf0bf, 0xffff,
                                                             0x0001, 0x8000, 0xfc00})),
         {0xfc00, 0x07ff, 0xfc00, 0x00bf, 0xffff, 0x0001, 0x0000, 0xfc00},
         {},
         -1024,
         2047},
        {"AllFives",
         smallVolume(16, 16, 0, littleEndianWords(std::vector<uint16_t>(8, 5))),
         std::vector<uint16_t>(8, 5),
         {},
         5,
         5},
        {"Unsigned8Unchanged",
         smallVolume(8, 8, 0, {0, 255, 7, 128, 1, 2, 3, 4}),
         {},
         {0, 255, 7, 128, 1, 2, 3, 4},
         0,
         255},
        {"Signed8ReadSigned",
         smallVolume(8, 8, 1, {0x80, 0x7f, 0xff, 0, 1, 2, 3, 4}),
         {},
         {0x80, 0x7f, 0xff, 0, 1, 2, 3, 4},
         -128,
         127},
    };
}

class SampleConversion : public testing::TestWithParam<std::tuple<SampleCase, Syntax::TSType>> {};

// Every encoding of the same samples, raw or decoded by the library, gives the same buffer.
TEST_P(SampleConversion, AppliesMaskAndRangeRules) {
    SampleCase c = std::get<0>(GetParam());
    c.fixture.transferSyntax = std::get<1>(GetParam());
    ImportRun run;
    importFixture(c.fixture, &run);
    if (c.words.empty()) {
        EXPECT_EQ(run.record.length, c.bytes.size());
        EXPECT_EQ(bytesOf(run.record), c.bytes);
    } else {
        EXPECT_EQ(run.record.length, 2 * c.words.size());
        EXPECT_EQ(wordsOf(run.record), c.words);
    }
    EXPECT_EQ(run.record.umin, c.umin);
    EXPECT_EQ(run.record.umax, c.umax);
}

INSTANTIATE_TEST_SUITE_P(
    PixelFormats, SampleConversion,
    testing::Combine(testing::ValuesIn(sampleCases()),
                     testing::Values(Syntax::ExplicitVRLittleEndian, Syntax::ImplicitVRLittleEndian,
                                     Syntax::DeflatedExplicitVRLittleEndian,
                                     Syntax::ExplicitVRBigEndian, Syntax::RLELossless,
                                     Syntax::JPEGLosslessProcess14_1)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(static_cast<int>(std::get<1>(info.param)));
    });

// 32-bit and float volumes: the record holds 16-bit samples and the map that gives their real
// values, which the import prints; the header report still names the file's own format.
struct MappedCase {
    const char* name;
    DicomFixture fixture;
    std::vector<uint16_t> words; // expected samples
    float slope;                 // of the map
    float intercept;
    std::string mapLine;
    std::string bitsAllocatedLine;
    std::string errors; // "{path}" stands for the file
};

void PrintTo(const MappedCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const kRtDoseStorage = "1.2.840.10008.5.1.4.1.1.481.2";
const char* const kParametricMapStorage = "1.2.840.10008.5.1.4.1.1.30";

DicomFixture wideVolume(uint16_t allocated, uint16_t representation, std::vector<uint8_t> bytes) {
    DicomFixture f = smallVolume(allocated, allocated, representation, std::move(bytes));
    return f;
}

// RT dose: Dose Grid Scaling gives Gy; its frames are placed by the Grid Frame Offset Vector.
DicomFixture doseVolume(std::vector<uint32_t> doses, const char* scaling) {
    DicomFixture f = wideVolume(32, 0, quorlyn_fixture::littleEndianBytes(doses));
    f.sopClassUid = kRtDoseStorage;
    f.modality = "RTDOSE";
    f.sliceSpacing = quorlyn_fixture::SliceSpacing::None;
    f.elements = {{0x0028, 0x0009, "AT", std::string("\x04\x30\x0c\x00", 4)},
                  {0x3004, 0x000c, "DS", "0\\1"},
                  {0x3004, 0x000e, "DS", scaling}};
    return f;
}

// A treatment planning system may list the frame offsets decreasing: its frames then run from
// superior to inferior.  The import's reorientation makes it the volume stored the other way
// round.
TEST(DoseGrid, DecreasingFrameOffsetsGiveTheVolumeOfIncreasingOnes) {
    const std::vector<uint32_t> inferiorFirst = {1, 2, 3, 4, 50, 60, 70, 80};
    const std::vector<uint32_t> superiorFirst = {50, 60, 70, 80, 1, 2, 3, 4};
    DicomFixture increasing = doseVolume(inferiorFirst, "1");
    DicomFixture decreasing = doseVolume(superiorFirst, "1");
    decreasing.elements[1].value = "0\\-2.5";
    decreasing.origin[2] = 2.5;
    increasing.elements[1].value = "0\\2.5";
    ImportRun up;
    importFixture(increasing, &up);
    ImportRun down;
    importFixture(decreasing, &down);

    EXPECT_EQ(wordsOf(down.record), wordsOf(up.record));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(down.record.space[i], up.record.space[i]) << "axis " << i;
        EXPECT_EQ(down.record.first[i], up.record.first[i]) << "component " << i;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(down.record.axes[i][c], up.record.axes[i][c]) << "axis " << i;
    }
}

template <typename T>
DicomFixture floatVolume(uint16_t element, std::vector<T> values, std::string sopClass) {
    DicomFixture f = wideVolume(8 * sizeof(T), 0, quorlyn_fixture::littleEndianBytes(values));
    f.pixelDataElement = element;
    f.sopClassUid = std::move(sopClass);
    return f;
}

std::vector<MappedCase> mappedCases() {
    using quorlyn_fixture::littleEndianBytes;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"Uint32DoseGridScaling",
         doseVolume({0, 1000, 70000000, 35000001, 7, 8, 9, 10}, "1e-6"),
         {0, 1, 65535, 32768, 0, 0, 0, 0},
         float(70.0 / 65535),
         0.0f,
         "Real value = 0.00106813 * sample + 0",
         "Bits Allocated: 32",
         ""},
        // Integers whose range fits in 16 bits keep every value.
        {"Int32KeepsValues",
         [] {
             DicomFixture f = wideVolume(
                 32, 1, littleEndianBytes(std::vector<int32_t>{-1000, 0, 5, 3000, 1, 2, 3, 4}));
             f.sopClassUid = quorlyn_fixture::kCtImageStorage;
             f.elements = {{0x0028, 0x1053, "DS", "2"}, {0x0028, 0x1052, "DS", "-10"}};
             return f;
         }(),
         {0, 1000, 1005, 4000, 1001, 1002, 1003, 1004},
         2.0f,
         -2010.0f,
         "Real value = 2 * sample - 2010",
         "Bits Allocated: 32",
         ""},
        {"Float32WithNaNAndInfinity",
         floatVolume<float>(0x0008,
                            {-1.5f, 0.0f, float(nan), 100.0f, float(inf), 2.75f, 1.0f, 0.5f},
                            quorlyn_fixture::kMrImageStorage),
         {0, 968, 0, 65535, 0, 2744, 1614, 1291},
         float(101.5 / 65535),
         -1.5f,
         "Real value = 0.00154879 * sample - 1.5",
         "Bits Allocated: 32",
         "2 samples are not finite (NaN or infinite) and counted as the smallest value in: {path}"},
        {"Float64ParametricMap",
         floatVolume<double>(0x0009, {1e-9, 2e-9, 3e-9, -5e-10, 2.5e-9, 0, 0, 0},
                             kParametricMapStorage),
         {28086, 46811, 65535, 0, 56173, 9362, 9362, 9362},
         float(3.5e-9 / 65535),
         -5e-10f,
         "Real value = 5.34066e-14 * sample - 5e-10",
         "Bits Allocated: 64",
         ""},
    };
}

// The integer cases, which the library can encode in every syntax that holds 32-bit samples.
std::vector<MappedCase> integerMappedCases() {
    std::vector<MappedCase> cases = mappedCases();
    cases.resize(2);
    return cases;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class MappedVolumes : public testing::TestWithParam<std::tuple<MappedCase, Syntax::TSType>> {};

TEST_P(MappedVolumes, HoldSixteenBitSamplesAndTheirMap) {
    MappedCase c = std::get<0>(GetParam());
    c.fixture.transferSyntax = std::get<1>(GetParam());
    ScratchDirectory dir;
    const std::string path = dir.file("volume.dcm");
    ASSERT_TRUE(quorlyn_fixture::writeDicom(path, c.fixture));
    ImportRun run;
    importInto(path, &run);
    ASSERT_EQ(run.result, 1) << run.err;
    EXPECT_EQ(run.record.nbitsalloc, 16);
    EXPECT_EQ(run.record.nbitsstored, 16);
    EXPECT_EQ(run.record.nhighbit, 15);
    ASSERT_EQ(run.record.length, 2 * c.words.size());
    EXPECT_EQ(wordsOf(run.record), c.words);
    EXPECT_FLOAT_EQ(run.record.slope, c.slope);
    EXPECT_FLOAT_EQ(run.record.intercept, c.intercept);
    EXPECT_EQ(run.record.umin, *std::min_element(c.words.begin(), c.words.end()));
    EXPECT_EQ(run.record.umax, *std::max_element(c.words.begin(), c.words.end()));
    const std::vector<std::string> out = linesOf(run.out);
    EXPECT_EQ(std::count(out.begin(), out.end(), c.mapLine), 1) << run.out;
    EXPECT_EQ(std::count(out.begin(), out.end(), c.bitsAllocatedLine), 1) << run.out;
    std::string errors = c.errors.empty() ? "" : c.errors + "\n";
    if (const size_t at = errors.find("{path}"); at != std::string::npos)
        errors.replace(at, 6, path);
    EXPECT_EQ(run.err, errors);
}

INSTANTIATE_TEST_SUITE_P(Formats, MappedVolumes,
                         testing::Combine(testing::ValuesIn(mappedCases()),
                                          testing::Values(Syntax::ExplicitVRLittleEndian,
                                                          Syntax::ImplicitVRLittleEndian,
                                                          Syntax::DeflatedExplicitVRLittleEndian)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

// Integer volumes decoded by the library. The library's writer stores 32-bit big-endian samples
// as it reads them, halves in the wrong order, so the big-endian syntax is checked on a real
// file (RtDoseEncodings) instead.
INSTANTIATE_TEST_SUITE_P(DecodedFormats, MappedVolumes,
                         testing::Combine(testing::ValuesIn(integerMappedCases()),
                                          testing::Values(Syntax::RLELossless)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

struct ValueCase {
    const char* name;
    std::vector<uint8_t> pixelBytes;
    std::vector<quorlyn_fixture::Element> elements;
    uint32_t length; // of the record's buffer
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<uint16_t> kGridWords{0x0123, 0x0fff, 0x0000, 0x0005, 0x07d0, 0x0800, 0x0010, 1};

std::vector<uint8_t> gridWordsAnd(std::vector<uint8_t> more) {
    std::vector<uint8_t> bytes = quorlyn_fixture::littleEndianWords(kGridWords);
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

class PixelDataValue : public testing::TestWithParam<std::tuple<ValueCase, Syntax::TSType>> {};

// Raw little-endian samples are read from the file by offset and length, the deflated ones
// through the library: whatever lies around or beyond the grid, both give the same buffer.
TEST_P(PixelDataValue, HoldsTheGridsSamplesWhateverFollows) {
    const ValueCase& c = std::get<0>(GetParam());
    DicomFixture f = smallVolume(16, 12, 0, c.pixelBytes);
    f.elements = c.elements;
    f.transferSyntax = std::get<1>(GetParam());
    ImportRun run;
    importFixture(f, &run);
    ASSERT_EQ(run.record.length, c.length);
    const std::vector<uint16_t> words = wordsOf(run.record);
    EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.begin() + 8), kGridWords);
    EXPECT_EQ(run.record.umax, 0x0fff);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PixelDataValue,
    testing::Combine(testing::Values(ValueCase{"GridOnly", gridWordsAnd({}), {}, 16},
                                     ValueCase{"FollowedByDataSetPadding",
                                               gridWordsAnd({}),
                                               {{0xfffc, 0xfffc, "OB", std::string(10, '\xee')}},
                                               16},
                                     ValueCase{"OddLength", gridWordsAnd({0x5a}), {}, 18},
                                     ValueCase{
                                         "LongerThanTheGrid", gridWordsAnd({0xff, 0xff}), {}, 18}),
                     testing::Values(Syntax::ExplicitVRLittleEndian, Syntax::ImplicitVRLittleEndian,
                                     Syntax::DeflatedExplicitVRLittleEndian)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(static_cast<int>(std::get<1>(info.param)));
    });

// The library's writer pads a value to an even length; a file from elsewhere may hold an odd
// one, whose last byte holds no whole 16-bit sample and stays 0.
TEST(PixelDataInTheFile, OfOddLengthInTheFileKeepsItsWholeSamples) {
    for (const Syntax::TSType syntax :
         {Syntax::ExplicitVRLittleEndian, Syntax::ImplicitVRLittleEndian}) {
        SCOPED_TRACE(syntax);
        ScratchDirectory dir;
        const std::string path = dir.file("volume.dcm");
        DicomFixture f = smallVolume(16, 12, 0, gridWordsAnd({0x5a}));
        f.transferSyntax = syntax;
        ASSERT_TRUE(quorlyn_fixture::writeDicom(path, f));
        std::string bytes;
        {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t tag = bytes.rfind(std::string("\xe0\x7f\x10\x00", 4));
        ASSERT_NE(tag, std::string::npos);
        const size_t lengthAt = tag + (syntax == Syntax::ExplicitVRLittleEndian ? 8 : 4);
        ASSERT_EQ(bytes.size(), lengthAt + 4 + 18);
        bytes[lengthAt] = 17;
        bytes.pop_back();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        ImportRun run;
        importInto(path, &run);
        ASSERT_EQ(run.result, 1) << run.err;
        ASSERT_EQ(run.record.length, 17u);
        EXPECT_EQ(std::vector<uint8_t>(run.record.buffer, run.record.buffer + 17),
                  gridWordsAnd({0}));
    }
}

TEST(ImportedGrid, WideSliceKeepsRowsOfItsColumnCount) {
    DicomFixture f;
    f.columns = 512;
    f.rows = 256;
    f.frames = 2;
    std::vector<uint16_t> words(512 * 256 * 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(i * 7);
    f.pixelBytes = quorlyn_fixture::littleEndianWords(words);
    ImportRun run;
    importFixture(f, &run);
    EXPECT_EQ(run.record.dims[0], 512);
    EXPECT_EQ(run.record.dims[1], 256);
    EXPECT_EQ(run.record.dims[2], 2);
    EXPECT_EQ(wordsOf(run.record), words);
}

TEST(ImportedGrid, SingleFrameHasNoSliceCount) {
    DicomFixture f = smallVolume(
        16, 16, 0, quorlyn_fixture::littleEndianWords(std::vector<uint16_t>{9, 8, 7, 6}));
    f.frames = 0;
    ImportRun run;
    importFixture(f, &run);
    EXPECT_EQ(run.record.dims[2], 0);
    EXPECT_EQ(wordsOf(run.record), (std::vector<uint16_t>{9, 8, 7, 6}));
}

TEST(ImportedGrid, SliceSpacingFallbackReachesTheRecord) {
    DicomFixture f = smallVolume(8, 8, 0, std::vector<uint8_t>(8, 1));
    f.spacing[2] = 0;
    f.elements = {{0x0018, 0x0050, "DS", "2.5"}};
    ImportRun run;
    importFixture(f, &run);
    EXPECT_EQ(run.record.space[2], 2.5);
}

struct RescaleCase {
    const char* name;
    std::vector<quorlyn_fixture::Element> elements;
    float slope;
    float intercept;
};

void PrintTo(const RescaleCase& c, std::ostream* os) {
    *os << c.name;
}

class Rescale : public testing::TestWithParam<RescaleCase> {};

// The CT class: in an MR Image Storage file an empty Rescale Slope makes the library abort.
TEST_P(Rescale, IsRecordedNotApplied) {
    DicomFixture f = smallVolume(8, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    f.sopClassUid = quorlyn_fixture::kCtImageStorage;
    f.elements = GetParam().elements;
    ImportRun run;
    importFixture(f, &run);
    EXPECT_EQ(run.record.slope, GetParam().slope);
    EXPECT_EQ(run.record.intercept, GetParam().intercept);
    EXPECT_EQ(bytesOf(run.record), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

INSTANTIATE_TEST_SUITE_P(
    Elements, Rescale,
    testing::Values(RescaleCase{"Present",
                                {{0x0028, 0x1053, "DS", "2.5"}, {0x0028, 0x1052, "DS", "-1024"}},
                                2.5f,
                                -1024.0f},
                    RescaleCase{"Absent", {}, 1.0f, 0.0f},
                    RescaleCase{"WithoutValue",
                                {{0x0028, 0x1053, "DS", ""}, {0x0028, 0x1052, "DS", ""}},
                                1.0f,
                                0.0f},
                    RescaleCase{"RoundedToFloat", {{0x0028, 0x1053, "DS", "0.1"}}, 0.1f, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueRange, IsNeverResetBetweenImports) {
    ScratchDirectory dir;
    const std::string low = dir.file("low.dcm");
    const std::string high = dir.file("high.dcm");
    ASSERT_TRUE(quorlyn_fixture::writeDicom(low, smallVolume(8, 8, 0, {3, 4, 5, 6, 7, 8, 9, 10})));
    ASSERT_TRUE(
        quorlyn_fixture::writeDicom(high, smallVolume(8, 8, 0, {20, 21, 22, 23, 24, 25, 26, 27})));
    ImportRun run;
    importInto(low, &run);
    ReleaseSampleBuffer(&run.record);
    Import load;
    std::string path = high;
    testing::internal::CaptureStdout();
    EXPECT_EQ(load.DICOMImage(path, &run.record), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.record.umin, 3);
    EXPECT_EQ(run.record.umax, 27);
}

struct ReadCase {
    Syntax::TSType syntax;
    int opens;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.syntax;
}

// Opens of the file while its import runs, in this process or its child. Each open is followed
// by its close, which keeps two opens from merging into one event.
int opensDuringImport(const std::string& path, ImportRun* run) {
    const FileDescriptor watcher(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    EXPECT_GE(inotify_add_watch(watcher.get(), path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    importInto(path, run);
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t bytes; (bytes = read(watcher.get(), events, sizeof events)) > 0;) {
        for (const char* at = events; at < events + bytes;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
            opens += (event->mask & IN_OPEN) != 0;
            at += sizeof(inotify_event) + event->len;
        }
    }
    return opens;
}

class FileReads : public testing::TestWithParam<ReadCase> {};

// The header is parsed once, then the library interprets the image: raw little-endian samples
// take one more open to find their header bytes, the image being read from memory, and one to
// read the samples in the viewer's process.
TEST_P(FileReads, ParseTheHeaderOnce) {
    ScratchDirectory dir;
    const std::string path = dir.file("volume.dcm");
    DicomFixture f = smallVolume(16, 12, 0, gridWordsAnd({}));
    f.transferSyntax = GetParam().syntax;
    ASSERT_TRUE(quorlyn_fixture::writeDicom(path, f));
    ImportRun run;
    EXPECT_EQ(opensDuringImport(path, &run), GetParam().opens);
    EXPECT_EQ(run.result, 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Syntaxes, FileReads,
                         testing::Values(ReadCase{Syntax::ExplicitVRLittleEndian, 3},
                                         ReadCase{Syntax::ImplicitVRLittleEndian, 3},
                                         ReadCase{Syntax::DeflatedExplicitVRLittleEndian, 2},
                                         ReadCase{Syntax::ExplicitVRBigEndian, 2},
                                         ReadCase{Syntax::RLELossless, 2}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.syntax));
                         });

// Whether the library's parse up to Pixel Data can skip the value of a deflated data set depends
// on how its bytes compress, and fails on most real images: deflated volumes of several sizes and
// contents import as the same volumes written raw.
TEST(DeflatedVolume, ImportsAsTheRawOne) {
    struct Volume {
        uint16_t columns, rows, frames;
        uint16_t step; // between neighbouring samples' values; 0 for a constant volume
    };
    for (const Volume& v : {Volume{32, 32, 2, 7}, Volume{64, 48, 3, 7}, Volume{64, 64, 2, 0}}) {
        DicomFixture f;
        f.columns = v.columns;
        f.rows = v.rows;
        f.frames = v.frames;
        std::vector<uint16_t> words(size_t(f.columns) * f.rows * f.frames);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint16_t>(7 + i * v.step % 4001);
        f.pixelBytes = quorlyn_fixture::littleEndianWords(words);
        ImportRun raw;
        importFixture(f, &raw);
        f.transferSyntax = Syntax::DeflatedExplicitVRLittleEndian;
        ImportRun deflated;
        importFixture(f, &deflated);

        SCOPED_TRACE(std::to_string(v.columns) + " x " + std::to_string(v.rows) + " x " +
                     std::to_string(v.frames));
        EXPECT_EQ(deflated.err, "");
        EXPECT_EQ(wordsOf(deflated.record), words);
        EXPECT_EQ(deflated.record.umin, raw.record.umin);
        EXPECT_EQ(deflated.record.umax, raw.record.umax);
        EXPECT_EQ(deflated.out, raw.out);
    }
}

// The five files hold the same samples in five encodings; the fingerprint's hash and range
// were computed independently with pydicom.
class EmriSmallEncodings : public testing::TestWithParam<const char*> {};

TEST_P(EmriSmallEncodings, GiveTheSameRecordAsTheRawFile) {
    ImportRun raw;
    importInto(kScannerDicom + "/emri_small.dcm", &raw);
    ImportRun encoded;
    importInto(kScannerDicom + "/" + GetParam(), &encoded);
    ASSERT_EQ(encoded.result, 1) << encoded.err;
    EXPECT_EQ(fingerprint(encoded.record), fingerprint(raw.record));
    EXPECT_EQ(encoded.record.length, raw.record.length);
    ASSERT_EQ(encoded.record.length, 64u * 64 * 10 * 2);
    EXPECT_EQ(std::memcmp(encoded.record.buffer, raw.record.buffer, raw.record.length), 0);
    EXPECT_EQ(std::memcmp(encoded.record.origin, raw.record.origin, sizeof raw.record.origin), 0);
}

INSTANTIATE_TEST_SUITE_P(RealFiles, EmriSmallEncodings,
                         testing::Values("emri_small.dcm", "emri_small_big_endian.dcm",
                                         "emri_small_rle.dcm", "emri_small_jpegls_lossless.dcm",
                                         "emri_small_jpeg2000_lossless.dcm"));

// One RT dose grid of pydicom's test files in three encodings: raw (read straight from the
// file), big endian and RLE (decoded by the library). The hash of the samples was computed
// independently with pydicom from the stored doses and the map.
const std::string kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

class RtDoseEncodings : public testing::TestWithParam<const char*> {};

TEST_P(RtDoseEncodings, GiveTheSameSamplesAndMap) {
    ImportRun run;
    importInto(kPydicomFiles + GetParam(), &run);
    ASSERT_EQ(run.result, 1) << run.err;
    EXPECT_EQ(fingerprint(run.record),
              "dims 10 10 15 space 10.000000 10.000000 5.000000 dircos 1.000000 0.000000 0.000000 "
              "0.000000 1.000000 0.000000 0.000000 0.000000 1.000000 range 0 65535 crc 00ed5bd0");
    const std::vector<std::string> out = linesOf(run.out);
    EXPECT_EQ(std::count(out.begin(), out.end(), "Real value = 7.00389e-06 * sample + 0.795"), 1);
    EXPECT_FLOAT_EQ(run.record.intercept, 0.795f);
}

INSTANTIATE_TEST_SUITE_P(RealFiles, RtDoseEncodings,
                         testing::Values("rtdose.dcm", "rtdose_expb.dcm", "rtdose_rle.dcm"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

struct RealFileCase {
    const char* file;
    const char* fingerprint;
    float slope;
};

void PrintTo(const RealFileCase& c, std::ostream* os) {
    *os << c.file;
}

class RealFiles : public testing::TestWithParam<RealFileCase> {};

TEST_P(RealFiles, ImportToTheirFingerprint) {
    ImportRun run;
    importInto(kScannerDicom + "/" + GetParam().file, &run);
    ASSERT_EQ(run.result, 1) << run.err;
    EXPECT_EQ(fingerprint(run.record), GetParam().fingerprint);
    EXPECT_FLOAT_EQ(run.record.slope, GetParam().slope);
}

INSTANTIATE_TEST_SUITE_P(
    Scanners, RealFiles,
    testing::Values(
        RealFileCase{"emri_small.dcm",
                     "dims 64 64 10 space 1.000000 1.000000 1.000000 dircos 1.000000 0.000000 "
                     "0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 1.000000 range 0 467 "
                     "crc 16d5f849",
                     1.0f},
        RealFileCase{"enhanced_mr_64x64x6.dcm",
                     "dims 64 64 6 space 3.375000 3.375000 2.400000 dircos 1.000000 -0.000000 "
                     "0.000001 -0.000000 1.000000 0.000001 -0.000001 -0.000001 1.000000 range 0 "
                     "1199 crc c7bee4c5",
                     1.0f},
        RealFileCase{"enhanced_mr_64x64x64.dcm",
                     "dims 64 64 64 space 1.000000 1.000000 1.000000 dircos 1.000000 0.000000 "
                     "0.000027 0.000000 1.000000 0.000000 -0.000027 0.000000 1.000000 range 0 "
                     "4084 crc 41051430",
                     1.27985347985347f}),
    [](const auto& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

} // namespace
