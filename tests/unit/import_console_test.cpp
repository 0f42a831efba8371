// Everything one import writes, line by line and stream by stream, with its result: the
// header report of good files and the one failure line of bad ones.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "dicom_fixture.h"
#include "import_run.h"
#include "run_process.h"

using quorlyn_fixture::DicomFixture;
using quorlyn_fixture::Element;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_fixture::SliceSpacing;
using quorlyn_test::importInto;
using quorlyn_test::ImportRun;
using quorlyn_test::splitLines;
using Lines = std::vector<std::string>;

namespace {

// Runs one import per table row and compares its result, standard output and standard error with
// the lines the row expects. Small builders shape a DicomFixture, and wrappers such as fixture,
// patched and bytes turn it into a function that writes the input into a scratch directory once
// the test runs. ImportConsole feeds that path to the import, while LibraryAlone hands the crash
// rows to the library without it. The expected reports are put together from shared blocks of
// lines. These constants are initialised in the order they stand in, so a table has to come after
// the blocks it uses.
const std::string kScannerDicom = QUORLYN_SCANNER_DICOM_DIR;
const std::string kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

// A UINT16 volume whose samples count up from 0.
DicomFixture rampVolume(uint16_t columns, uint16_t rows, uint32_t frames) {
    DicomFixture f;
    f.columns = columns;
    f.rows = rows;
    f.frames = frames;
    // A frame count of 0 still gets the samples of one frame: 3 columns, 2 rows and 0 frames make
    // 6 words, not none.
    std::vector<uint16_t> words(size_t{columns} * rows * (frames == 0 ? 1 : frames));
    // The cast wraps at 65536, so the 262144 samples of the WideSlice case run through 0 to 65535
    // four times.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(i);
    f.pixelBytes = quorlyn_fixture::littleEndianWords(words);
    return f;
}

// Takes the fixture by value, as the other builders do, so calls can be nested and the caller's
// fixture stays as it was. New elements go after those already there.
DicomFixture withElements(DicomFixture f, std::vector<Element> elements) {
    f.elements.insert(f.elements.end(), elements.begin(), elements.end());
    return f;
}

DicomFixture withSliceSpacing(DicomFixture f, double third) {
    f.spacing[2] = third;
    return f;
}

// The CT class reads its slice spacing from Frame Time here, which leaves Slice Thickness and
// Spacing Between Slices free for the fallback.
DicomFixture ctWithoutSliceSpacing(std::vector<Element> elements) {
    DicomFixture f = withElements(rampVolume(3, 2, 2), elements);
    f.sopClassUid = quorlyn_fixture::kCtImageStorage;
    f.sliceSpacing = SliceSpacing::FrameTime;
    // A spacing of 0 sends the import to its fallbacks: Slice Thickness (0018,0050) first, then
    // Spacing Between Slices (0018,0088) if the thickness has no value. If neither has one, the
    // report shows 0.
    f.spacing[2] = 0;
    return f;
}

Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Comes before the file is parsed, so even input that cannot be read has this line on standard
// output. A missing path fails before it, and a folder gets a line of its own.
const Lines kProcessed = {"A file is processed ..."};

// The high bit is derived as stored - 1, so 12 stored bits in 16 allocated expect "High Bit: 11".
// One sample per pixel is fixed here; the colour case spells out its own lines.
Lines pixelLines(int allocated, int stored, int representation, const char* scalar) {
    return {"Samples per pixel: 1",
            "Bits Allocated: " + std::to_string(allocated),
            "Bits Stored: " + std::to_string(stored),
            "High Bit: " + std::to_string(stored - 1),
            "Pixel Representation: " + std::to_string(representation),
            std::string("Scalar Type: ") + scalar};
}

const Lines kUint16 = pixelLines(16, 16, 0, "4, UINT16");

// The blank after MONOCHROME2 belongs to the expected line, since lines are compared exactly.
const Lines kAxial = {"X: (1,0,0)",
                      "Y: (0,1,0)",
                      "Z: (0,0,1)",
                      "Type : 1",
                      "Orientation Label: AXIAL",
                      "PhotometricInterpretation: MONOCHROME2 "};

// These lines end a successful report of an axial volume. A failure found after the header report,
// such as short or undecodable pixel data, expects the lines up to kAxial and not these.
const Lines kLpsAlready = {"Reorient the samples in LPS-reference ...", "code = 6"};

// The report of a rampVolume with default geometry but the given grid lines.
Lines axialReport(const Lines& grid) {
    return concat({kProcessed, grid, kUint16, kAxial, kLpsAlready});
}

// A single frame is reported with 2 dimensions but still three sizes, the last of them 0, hence
// the separate dimensions argument.
Lines grid(const std::string& dims, const std::string& spacing, int dimensions = 3) {
    return {"Number Of Dimensions: " + std::to_string(dimensions), "Dimensions:  (" + dims + ")",
            "Origin:  (0,0,0)", "Spacing:  (" + spacing + ")"};
}

// One row of a table: how to make the input, and what the import must return and write for it. The
// input is a function because its path depends on a scratch directory that exists only while the
// test runs.
struct ConsoleCase {
    const char* name;
    // Writes the input into the scratch directory and returns its path.
    std::function<std::string(const ScratchDirectory&)> input;
    // 1 for an import that succeeded, 0 for one that failed. Lines on standard error do not imply
    // 0: samples that are not finite are reported there and the import still returns 1.
    int result;
    Lines out; // "{path}" stands for the input's path
    Lines err;
};

// The fixture is captured by value, because the returned function runs long after the builder's
// temporaries are gone.
std::function<std::string(const ScratchDirectory&)> fixture(DicomFixture f) {
    return [f](const ScratchDirectory& dir) {
        const std::string path = dir.file("input.dcm");
        EXPECT_TRUE(quorlyn_fixture::writeDicom(path, f));
        return path;
    };
}

// A parametric map written by pydicom (tests/support/parametric_map.py) with these float
// samples, 32 or 64 bits wide.
std::function<std::string(const ScratchDirectory&)> parametricMap(int bits,
                                                                  std::vector<std::string> values) {
    // Python runs when the test calls this function, not while the table is built, so a run that
    // leaves these cases out starts no interpreter for them.
    return [bits, values](const ScratchDirectory& dir) {
        const std::string path = dir.file("map.dcm");
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(QUORLYN_SOURCE_DIR) +
                                             "/tests/support/parametric_map.py",
                                         path, std::to_string(bits)};
        // The samples follow the path and the bit width as separate arguments. They stay text,
        // which lets a case pass nan, inf and -inf.
        argv.insert(argv.end(), values.begin(), values.end());
        const quorlyn_test::ProcessResult written = quorlyn_test::runProcess(argv);
        // A script that fails shows its own error output here, ahead of the import failure that
        // follows from the missing or incomplete map.
        EXPECT_EQ(written.exitStatus, 0) << written.err;
        return path;
    };
}

// Ignores the scratch directory: the installed file is imported from where it is, not from a copy.
std::function<std::string(const ScratchDirectory&)> existing(std::string path) {
    return [path](const ScratchDirectory&) { return path; };
}

std::function<std::string(const ScratchDirectory&)> bytes(std::string content) {
    return [content](const ScratchDirectory& dir) {
        const std::string path = dir.file("input.dcm");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. Binary mode and std::string keep NUL bytes and
        // line ends as given.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    };
}

// A fixture whose written bytes are patched: the first occurrence of `from` becomes `to`.
std::function<std::string(const ScratchDirectory&)> patched(DicomFixture f, std::string from,
                                                            std::string to) {
    return [f, from, to](const ScratchDirectory& dir) {
        // Writes the whole fixture first; the patch is then made in the finished file.
        const std::string path = fixture(f)(dir);
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(file)), {});
        const size_t at = content.find(from);
        // EXPECT rather than ASSERT, as a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_NE(at, std::string::npos);
        // Besides finding the place, this seek is what allows a file stream to go from reading to
        // writing.
        file.seekp(static_cast<std::streamoff>(at));
        // Overwrites in place and neither inserts nor removes, so `to` should be as long as
        // `from`. A longer one would run over the bytes that follow, a shorter one would leave the
        // tail of `from` standing.
        file.write(to.data(), static_cast<std::streamsize>(to.size()));
        return path;
    };
}

// The RLE header of an RLE fixture: two segments, the first one 64 bytes into the fragment.
const std::string kRleHeader("\x02\0\0\0\x40\0\0\0", 8);

// That header with the given bytes from byte `at` on.
std::function<std::string(const ScratchDirectory&)> rleWithHeaderBytes(DicomFixture f, size_t at,
                                                                       std::string bytes) {
    std::string header = kRleHeader;
    // Replaces as many bytes as it puts in, so the header keeps the eight bytes patched has to
    // overwrite. Position 0 holds the segment count, position 4 the offset of the first segment.
    header.replace(at, bytes.size(), bytes);
    return patched(f, kRleHeader, header);
}

// The first segment starts beyond the end of its fragment.
std::function<std::string(const ScratchDirectory&)> rleWithBrokenHeader(DicomFixture f) {
    // Little-endian 0x1000, so the offset becomes 4096 instead of 64. The explicit length is
    // needed because the literal begins with a NUL, at which the plain constructor would stop.
    return rleWithHeaderBytes(f, 4, std::string("\0\x10\0\0", 4));
}

// The first bytes of a file, cut off there.
std::function<std::string(const ScratchDirectory&)> prefixOf(std::string path, size_t count) {
    // Read while the table is being built, unlike the inputs of the other wrappers; the returned
    // function holds just the prefix.
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    // The minimum keeps a file shorter than count as it is; resize alone would pad it with NUL
    // bytes.
    content.resize(std::min(content.size(), count));
    return bytes(content);
}

std::string randomBytes(size_t count) {
    // The fixed seed gives the same bytes on each run. The generator's sequence is set by the C++
    // standard, whereas that of the standard distributions is not, so the low byte is taken
    // directly.
    std::mt19937 generator(7);
    std::string text(count, '\0');
    for (char& c : text)
        c = static_cast<char>(generator() & 0xff);
    return text;
}

// Works on a copy, so the table keeps its placeholder. One occurrence per line is replaced, and 6
// is the length of "{path}".
Lines withPath(Lines lines, const std::string& path) {
    for (std::string& line : lines) {
        const size_t at = line.find("{path}");
        if (at != std::string::npos)
            line.replace(at, 6, path);
    }
    return lines;
}

// Without this, GoogleTest would print the raw bytes of a struct that holds a function, strings
// and vectors.
void PrintTo(const ConsoleCase& c, std::ostream* os) {
    *os << c.name;
}

class ImportConsole : public testing::TestWithParam<ConsoleCase> {};

TEST_P(ImportConsole, WritesExactlyTheseLines) {
    const ConsoleCase& c = GetParam();
    // Has to outlive the import, which reads the input from this directory.
    ScratchDirectory dir;
    // The input is made once, and the same path goes to the import and into the expected lines.
    const std::string path = c.input(dir);
    ImportRun run;
    importInto(path, &run);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(splitLines(run.out), withPath(c.out, path));
    EXPECT_EQ(splitLines(run.err), withPath(c.err, path));
    // Looks at the raw text, not the split lines, to require that whatever a stream received ends
    // with a finished line.
    EXPECT_TRUE(run.out.empty() || run.out.back() == '\n');
    EXPECT_TRUE(run.err.empty() || run.err.back() == '\n');
}

// Values chosen to show formatting. "ABC" and "12345" have odd lengths, so DICOM pads them with a
// blank, which the report keeps; "DOE^JOHN" has eight characters and gets none. The location
// -12.345678 comes out as -12.3457, with six significant digits.
DicomFixture describedVolume() {
    DicomFixture f = rampVolume(3, 2, 2);
    f.origin[0] = -100.5;
    f.origin[1] = 20;
    f.origin[2] = 3.25;
    f.spacing[0] = 0.5;
    f.spacing[1] = 0.75;
    f.spacing[2] = 2;
    return withElements(f, {{0x0008, 0x103e, "LO", "ABC"},
                            {0x0010, 0x0010, "PN", "DOE^JOHN"},
                            {0x0010, 0x0020, "LO", "12345"},
                            {0x0020, 0x1041, "DS", "-12.345678"}});
}

DicomFixture sagittalVolume() {
    DicomFixture f = rampVolume(3, 2, 2);
    // Columns run along +y and rows along -z. Their cross product, (0,1,0) x (0,0,-1) = (-1,0,0),
    // is the Z line that kSagittalReport expects.
    const double directions[6] = {0, 1, 0, 0, 0, -1};
    std::copy(directions, directions + 6, f.directions);
    return f;
}

DicomFixture withPixelFormat(DicomFixture f, uint16_t allocated, uint16_t representation) {
    f.bitsAllocated = allocated;
    // Stored bits stop at 32, so 64 allocated bits give 32 stored and a high bit of 31. The pixel
    // bytes are not resized; the 64-bit case expects its scalar type to be refused, not its data
    // to be called too short.
    f.bitsStored = std::min<uint16_t>(allocated, 32);
    f.highBit = static_cast<uint16_t>(f.bitsStored - 1);
    f.pixelRepresentation = representation;
    return f;
}

// The samples 0 to 11 read the same signed or unsigned, so only the declared format changes.
DicomFixture signedVolume() {
    DicomFixture f = rampVolume(3, 2, 2);
    f.pixelRepresentation = 1;
    return f;
}

DicomFixture byteVolume(uint16_t columns = 3, uint16_t rows = 2, uint32_t frames = 2) {
    DicomFixture f = rampVolume(columns, rows, frames);
    f.bitsAllocated = 8;
    f.bitsStored = 8;
    f.highBit = 7;
    // rampVolume made two bytes per sample, so half of them is the right size for one: 24 bytes
    // become 12. The samples then no longer count up but read 0, 0, 1, 0, 2, 0 and so on.
    f.pixelBytes.resize(f.pixelBytes.size() / 2);
    return f;
}

DicomFixture colourVolume() {
    DicomFixture f = byteVolume();
    f.samplesPerPixel = 3;
    f.photometric = "RGB";
    // 3 x 2 x 2 pixels of 3 samples need 36 bytes; the 24 added to the 12 of byteVolume are zeros.
    // With the size right, the samples per pixel are what the import objects to.
    f.pixelBytes.resize(36);
    return f;
}

DicomFixture withSopClass(DicomFixture f, std::string uid) {
    f.sopClassUid = uid;
    return f;
}

DicomFixture withoutPixelData(DicomFixture f) {
    f.withPixelData = false;
    return f;
}

DicomFixture withoutSeriesUid(DicomFixture f) {
    f.withSeriesInstanceUid = false;
    return f;
}

// For a file that ends too early. shortPixelData instead makes a complete file whose pixel data is
// too small, and the two expect different failure lines.
DicomFixture cut(DicomFixture f, size_t bytes) {
    f.cutBytes = bytes;
    return f;
}

DicomFixture rle(DicomFixture f) {
    f.transferSyntax = gdcm::TransferSyntax::RLELossless;
    return f;
}

DicomFixture shortPixelData(DicomFixture f) {
    // Two 16-bit samples fewer: a 3 x 2 x 2 volume keeps 20 of its 24 bytes, the numbers its
    // failure line names.
    f.pixelBytes.resize(f.pixelBytes.size() - 4);
    return f;
}

// The description is expected twice because the report writes it twice. Series, patient and
// location lines come before the grid.
const Lines kDescribedReport =
    concat({kProcessed,
            {"Serie Description: ABC ", "Serie Description: ABC ", "Patient Name: DOE^JOHN",
             "Patient Code: 12345 ", "Location :  -12.3457", "Number Of Dimensions: 3",
             "Dimensions:  (3,2,2)", "Origin:  (-100.5,20,3.25)", "Spacing:  (0.5,0.75,2)"},
            kUint16,
            kAxial,
            kLpsAlready});

// Elements that are present but empty add no line, so this equals the report of a volume without
// them.
const Lines kEmptyElementsReport = axialReport(grid("3,2,2", "1,1,1"));

// Here the samples do have to be reordered, so the code differs from the axial 6 and is followed
// by the orientation they came in.
const Lines kSagittalReport =
    concat({kProcessed,
            grid("3,2,2", "1,1,1"),
            kUint16,
            {"X: (0,1,0)", "Y: (0,0,-1)", "Z: (-1,0,0)", "Type : 3", "Orientation Label: SAGITTAL",
             "PhotometricInterpretation: MONOCHROME2 ", "Reorient the samples in LPS-reference ...",
             "code = 24", "PSL"}});

const Lines kEmriSmallReport = concat({kProcessed, grid("64,64,10", "1,1,1"),
                                       pixelLines(16, 12, 0, "4, UINT16"), kAxial, kLpsAlready});

// The report of a parametric map (parametricMap): its own float format, then the map line.
Lines parametricMapReport(int bits, const char* scalar, const std::string& mapLine) {
    // The map line stands between the orientation block and the reorientation, since the samples
    // are mapped after the header has been reported.
    return concat({kProcessed,
                   {"Number Of Dimensions: 3", "Dimensions:  (3,2,2)", "Origin:  (-10,20,5)",
                    "Spacing:  (0.75,0.5,2)"},
                   pixelLines(bits, bits, 0, scalar),
                   kAxial,
                   {mapLine},
                   kLpsAlready});
}

// Imports that succeed. The slice spacing cases fix the limit from both sides: 1e-8 falls back to
// the thickness of 2.5, exactly 1e-7 stays. The parametric maps spread their finite range over
// 65535 steps: from -1.5 to 100 the slope is 101.5 / 65535 = 0.00154879 and the offset -1.5. In
// the 64-bit case the finite samples span 1 to 3, which gives 2 / 65535 = 3.0518e-05, and the NaN
// and both infinities count as 1.
const ConsoleCase kReports[] = {
    {"DescribedVolume", fixture(describedVolume()), 1, kDescribedReport, {}},
    {"ElementsWithoutValueCountAsAbsent",
     fixture(withElements(rampVolume(3, 2, 2), {{0x0008, 0x103e, "LO", ""},
                                                {0x0010, 0x0010, "PN", ""},
                                                {0x0010, 0x0020, "LO", ""},
                                                {0x0020, 0x1041, "DS", ""}})),
     1,
     kEmptyElementsReport,
     {}},
    {"ZeroSliceSpacingFallsBackToSliceThickness",
     fixture(
         withElements(withSliceSpacing(rampVolume(3, 2, 2), 0), {{0x0018, 0x0050, "DS", "2.5"}})),
     1,
     axialReport(grid("3,2,2", "1,1,2.5")),
     {}},
    {"TinySliceSpacingFallsBack",
     fixture(withElements(withSliceSpacing(rampVolume(3, 2, 2), 1e-8),
                          {{0x0018, 0x0050, "DS", "2.5"}})),
     1,
     axialReport(grid("3,2,2", "1,1,2.5")),
     {}},
    {"SliceSpacingOfExactlyTheLimitStays",
     fixture(withElements(withSliceSpacing(rampVolume(3, 2, 2), 1e-7),
                          {{0x0018, 0x0050, "DS", "2.5"}})),
     1,
     axialReport(grid("3,2,2", "1,1,1e-07")),
     {}},
    {"EmptySliceThicknessFallsBackToSpacingBetweenSlices",
     fixture(ctWithoutSliceSpacing({{0x0018, 0x0050, "DS", ""}, {0x0018, 0x0088, "DS", "3"}})),
     1,
     axialReport(grid("3,2,2", "1,1,3")),
     {}},
    {"NoFallbackValueKeepsZero",
     fixture(ctWithoutSliceSpacing({{0x0018, 0x0050, "DS", ""}, {0x0018, 0x0088, "DS", ""}})),
     1,
     axialReport(grid("3,2,2", "1,1,0")),
     {}},
    {"WideSlice", fixture(rampVolume(512, 256, 2)), 1, axialReport(grid("512,256,2", "1,1,1")), {}},
    {"SingleFrame", fixture(rampVolume(3, 2, 0)), 1, axialReport(grid("3,2,0", "1,1,1", 2)), {}},
    {"Sagittal", fixture(sagittalVolume()), 1, kSagittalReport, {}},
    {"Signed16",
     fixture(signedVolume()),
     1,
     concat({kProcessed, grid("3,2,2", "1,1,1"), pixelLines(16, 16, 1, "5, INT16"), kAxial,
             kLpsAlready}),
     {}},
    {"Unsigned8",
     fixture(byteVolume()),
     1,
     concat({kProcessed, grid("3,2,2", "1,1,1"), pixelLines(8, 8, 0, "0, UINT8"), kAxial,
             kLpsAlready}),
     {}},
    // The library takes such a file for a single-frame secondary capture.
    {"NoSopClass",
     fixture(withSopClass(rampVolume(3, 2, 2), "")),
     1,
     axialReport(grid("3,2,0", "1,1,1", 2)),
     {}},
    {"RealEmriSmall", existing(kScannerDicom + "/emri_small.dcm"), 1, kEmriSmallReport, {}},
    // The header report names the file's own pixel format; the map of its 16-bit samples follows.
    {"RealRtDose",
     existing(kPydicomFiles + "rtdose.dcm"),
     1,
     concat(
         {kProcessed,
          {"Patient Name: Lastname^Firstname", "Patient Code: id11111 ", "Number Of Dimensions: 3",
           "Dimensions:  (10,10,15)", "Origin:  (189.431,199.431,-761.87)", "Spacing:  (10,10,5)"},
          pixelLines(32, 32, 0, "6, UINT32"),
          kAxial,
          {"Real value = 7.00389e-06 * sample + 0.795"},
          kLpsAlready}),
     {}},
    // Float samples, which the library cannot read, in the enhanced multi-frame image of a
    // parametric map, which it does not know: the report names the floats, the map follows.
    {"ParametricMapFloat32",
     parametricMap(32, {"-1.5", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "100"}),
     1,
     parametricMapReport(32, "11, FLOAT32", "Real value = 0.00154879 * sample - 1.5"),
     {}},
    {"ParametricMapFloat64NotFinite",
     parametricMap(64, {"nan", "1", "inf", "3", "-inf", "1", "1", "1", "1", "1", "1", "2"}),
     1,
     parametricMapReport(64, "12, FLOAT64", "Real value = 3.0518e-05 * sample + 1"),
     {"3 samples are not finite (NaN or infinite) and counted as the smallest value in: {path}"}},
    {"RealEnhancedMr",
     existing(kScannerDicom + "/enhanced_mr_64x64x6.dcm"),
     1,
     concat({kProcessed,
             {"Serie Description: REST1 w SMS PF7-8 ", "Serie Description: REST1 w SMS PF7-8 ",
              "Patient Name: IRC - Slice Timing", "Patient Code: IRC - Slice Timing",
              "Number Of Dimensions: 3", "Dimensions:  (64,64,6)",
              "Origin:  (-109.79,-58.4773,-5.40356)", "Spacing:  (3.375,3.375,2.4)"},
             pixelLines(16, 12, 0, "4, UINT16"),
             {"X: (1,-5e-13,1e-06)", "Y: (-5e-13,1,1e-06)", "Z: (-1e-06,-1e-06,1)", "Type : 1",
              "Orientation Label: AXIAL", "PhotometricInterpretation: MONOCHROME2 "},
             kLpsAlready}),
     {}},
};

// The row's name becomes part of the test's name, so it must be unique in its table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Reports, ImportConsole, testing::ValuesIn(kReports),
                         [](const auto& info) { return std::string(info.param.name); });

// Each row expects result 0 and one line on standard error; its standard output shows how far the
// import came. Some stop before the header report, others after it. 65536 frames is one more than
// 16 bits can hold. In NoBitsAllocated the patch turns the tag (0028,0100) into (0028,0099) and
// leaves its type and length alone, so the file still parses but has no Bits Allocated.
const ConsoleCase kFailures[] = {
    {"MissingPath",
     [](const ScratchDirectory& dir) { return dir.file("absent.dcm"); },
     0,
     {},
     {"{path} does not exist on the system"}},
    {"FolderWithoutImages",
     [](const ScratchDirectory& dir) { return dir.path(); },
     0,
     {"A folder is processed ..."},
     {"No DICOM image in the folder: {path}"}},
    {"EmptyFile", bytes(""), 0, kProcessed, {"Failed to read: {path}"}},
    {"RandomBytes", bytes(randomBytes(4096)), 0, kProcessed, {"Failed to read: {path}"}},
    {"UnknownSopClass",
     fixture(withSopClass(rampVolume(3, 2, 2), "1.2.3.4.5")),
     0,
     kProcessed,
     {"Unknown MediaStorage in: {path}"}},
    {"NotAnImage",
     existing(kPydicomFiles + "test-SR.dcm"),
     0,
     kProcessed,
     {"Not an image (SOP Class UID 1.2.840.10008.5.1.4.1.1.88.33) in: {path}"}},
    {"NoSeriesInstanceUid",
     fixture(withoutSeriesUid(rampVolume(3, 2, 2))),
     0,
     kProcessed,
     {"No Series Instance UID in: {path}"}},
    {"NoPixelData",
     fixture(withoutPixelData(rampVolume(3, 2, 2))),
     0,
     kProcessed,
     {"Could not read image from: {path}"}},
    // The library reads such a file and fills the missing samples with zeros.
    {"CutInsidePixelData",
     fixture(cut(rampVolume(16, 16, 4), 100)),
     0,
     concat({kProcessed, grid("16,16,4", "1,1,1"), kUint16, kAxial}),
     {"Pixel Data cut short by the end of: {path}"}},
    {"CutInsideEncapsulatedPixelData",
     fixture(cut(rle(rampVolume(16, 16, 2)), 20)),
     0,
     concat({kProcessed, grid("16,16,2", "1,1,1"), kUint16, kAxial}),
     {"Pixel Data cut short by the end of: {path}"}},
    {"UndecodablePixelData",
     rleWithBrokenHeader(rle(rampVolume(16, 16, 2))),
     0,
     concat({kProcessed, grid("16,16,2", "1,1,1"), kUint16, kAxial}),
     {"Could not decode Pixel Data of: {path}"}},
    {"PixelDataShorterThanTheGrid",
     fixture(shortPixelData(rampVolume(3, 2, 2))),
     0,
     concat({kProcessed, grid("3,2,2", "1,1,1"), kUint16, kAxial}),
     {"Pixel Data too short (20 of 24 bytes) in: {path}"}},
    {"ColourImage",
     fixture(colourVolume()),
     0,
     concat({kProcessed,
             grid("3,2,2", "1,1,1"),
             {"Samples per pixel: 3", "Bits Allocated: 8", "Bits Stored: 8", "High Bit: 7",
              "Pixel Representation: 0", "Scalar Type: 0, UINT8", "X: (1,0,0)", "Y: (0,1,0)",
              "Z: (0,0,1)", "Type : 1", "Orientation Label: AXIAL",
              "PhotometricInterpretation: RGB "}}),
     {"Unsupported samples per pixel (3) in: {path}"}},
    // Read as a secondary capture (no SOP class), a file without Bits Allocated gets a pixel
    // format of 0 bits allocated and 16 stored, on which the library's own getters assert.
    {"NoBitsAllocated",
     patched(withSopClass(rampVolume(3, 2, 2), ""), std::string("\x28\0\0\x01US", 6),
             std::string("\x28\0\x99\0US", 6)),
     0,
     kProcessed,
     {"Unsupported pixel format (0 bits allocated) in: {path}"}},
    {"TooManyFramesForTheRecord",
     fixture(byteVolume(1, 1, 65536)),
     0,
     kProcessed,
     {"Unsupported image size (65536 samples along one axis) in: {path}"}},
    {"Unsigned64",
     fixture(withPixelFormat(rampVolume(3, 2, 2), 64, 0)),
     0,
     concat({kProcessed, grid("3,2,2", "1,1,1"), pixelLines(64, 32, 0, "8, UINT64"), kAxial}),
     {"Unsupported scalar type UINT64 in: {path}"}},
};

INSTANTIATE_TEST_SUITE_P(Failures, ImportConsole, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Files on which the library itself aborts or crashes, in the plain parse or in the image
// reader: the import parses in a child process and fails with the line of the step that died.
const ConsoleCase kLibraryCrashes[] = {
    {"AssertionInTheFileMetaInformation",
     prefixOf(kScannerDicom + "/enhanced_mr_64x64x6.dcm", 200),
     0,
     kProcessed,
     {"Failed to read: {path}"}},
    {"AssertionOnAnEmptyRescaleSlope",
     fixture(withElements(rampVolume(3, 2, 2), {{0x0028, 0x1053, "DS", ""}})),
     0,
     kProcessed,
     {"Could not read image from: {path}"}},
    {"DivisionByZeroOnNoRleSegments",
     rleWithHeaderBytes(rle(rampVolume(16, 16, 2)), 0, std::string(4, '\0')),
     0,
     kProcessed,
     {"Could not read image from: {path}"}},
    {"WildReadOnAllOnesRleSegmentCount",
     rleWithHeaderBytes(rle(rampVolume(16, 16, 2)), 0, "\xff\xff\xff\xff"),
     0,
     kProcessed,
     {"Could not read image from: {path}"}},
};

// These rows run twice: here the import must outlive the crash and report a failure, and in
// LibraryAlone the library must really crash.
INSTANTIATE_TEST_SUITE_P(LibraryCrashes, ImportConsole, testing::ValuesIn(kLibraryCrashes),
                         [](const auto& info) { return std::string(info.param.name); });

// The library alone, in a death test's child: a plain parse, then the image reader.
[[noreturn]] void readWithTheLibraryAlone(const std::string& path) {
    // What the two reads return does not matter, only whether the process survives them. Their
    // order follows the import's steps, so a file may die in either.
    gdcm::Reader plain;
    plain.SetFileName(path.c_str());
    plain.Read();
    gdcm::ImageReader image;
    image.SetFileName(path.c_str());
    image.Read();
    // Reached only if the library got through both reads. Status 0 is the one outcome didNotFinish
    // rejects, so the test then fails and shows that the row no longer proves anything.
    std::exit(0);
}

// Under AddressSanitizer a wild read or a division by zero ends with its report and a status
// of 1 rather than with the signal.
bool didNotFinish(int status) {
    // WEXITSTATUS means something only for a process that exited, so WIFEXITED is asked first.
    // Death by a signal such as SIGABRT counts, and so does any exit status but 0.
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

// A class of its own, because a parameterised test runs for all tables instantiated on its
// fixture, and the library survives many of the other inputs.
class LibraryAlone : public testing::TestWithParam<ConsoleCase> {};

// The crash cases prove the child only as long as the library really dies on their files.
TEST_P(LibraryAlone, DiesOnTheFile) {
    ScratchDirectory dir;
    // The input is prepared outside EXPECT_EXIT, so trouble in writing it cannot pass for the
    // crash.
    const std::string path = GetParam().input(dir);
    // The empty pattern matches any error output, as an assertion, a signal and a sanitizer report
    // each leave different text.
    EXPECT_EXIT(readWithTheLibraryAlone(path), didNotFinish, "");
}

INSTANTIATE_TEST_SUITE_P(LibraryCrashes, LibraryAlone, testing::ValuesIn(kLibraryCrashes),
                         [](const auto& info) { return std::string(info.param.name); });

// The resource path is prepended at every import, after the path has been found to exist.
class ResourcesPath : public testing::Test {
  protected:
    // The environment belongs to the whole process, so a value left behind would reach later
    // imports in the same run. TearDown runs even after a failed assertion.
    void TearDown() override { unsetenv("GDCM_RESOURCES_PATH"); }
    ScratchDirectory dir;
    // The file behind kEmriSmallReport, which imports without fault, so a failure here comes from
    // the resource path.
    const std::string good = kScannerDicom + "/emri_small.dcm";
};

TEST_F(ResourcesPath, ThatTheLibraryRefusesFailsTheImport) {
    // The final 1 replaces a value the variable may already have. Nothing creates "absent", so the
    // directory does not exist.
    setenv("GDCM_RESOURCES_PATH", dir.file("absent").c_str(), 1);
    ImportRun run;
    importInto(good, &run);
    EXPECT_EQ(run.result, 0);
    // Not even the "A file is processed ..." line appears, so the resource path is checked before
    // processing begins.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "specified Resources Path is not valid: " + dir.file("absent") + "\n");
}

// The directory is empty, yet the import succeeds with the usual report and no line on standard
// error.
TEST_F(ResourcesPath, ThatNamesADirectoryIsAccepted) {
    setenv("GDCM_RESOURCES_PATH", dir.path().c_str(), 1);
    ImportRun run;
    importInto(good, &run);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(splitLines(run.out), kEmriSmallReport);
    EXPECT_EQ(run.err, "");
}

TEST_F(ResourcesPath, IsNotConsultedForAMissingFile) {
    // The resource path is invalid too, but the error names the missing file alone, which shows
    // that the file's existence is checked first.
    setenv("GDCM_RESOURCES_PATH", dir.file("absent").c_str(), 1);
    ImportRun run;
    importInto(dir.file("missing.dcm"), &run);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, dir.file("missing.dcm") + " does not exist on the system\n");
}

} // namespace
