// A folder of single-frame slices imported as one volume: which series it takes, the record it
// makes (the record of the same volume stored as one multi-frame file), the folders it refuses
// and why, and slices on which the library dies.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gdcmImageReader.h>
#include <gtest/gtest.h>

#include "dicom_fixture.h"
#include "import_run.h"
#include "record_fingerprint.h"
#include "run_process.h"

using quorlyn_fixture::DicomFixture;
using quorlyn_fixture::Element;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_fixture::seriesFileName;
using quorlyn_fixture::writeDicom;
using quorlyn_fixture::writeSeries;
using quorlyn_test::fingerprint;
using quorlyn_test::importInto;
using quorlyn_test::ImportRun;
using quorlyn_test::splitLines;
using Lines = std::vector<std::string>;

namespace {

// The build must define QUORLYN_SCANNER_DICOM_DIR as a string literal. This constant has to stay
// above kDamagedSlices: that table reads a file below this folder while globals are still being
// initialized, and globals of one source file are initialized from top to bottom.
const std::string kScannerDicom = QUORLYN_SCANNER_DICOM_DIR;
// The same UID is spelled out again in the listings that kTwoSeriesListed and the
// TwoSeriesOfOneNumber case expect, so a change here has to be made there too.
const char* const kOtherSeriesUid = "1.2.826.0.1.3680043.9.7539.1.4";

// A UINT16 volume whose samples count up from `first`, one slice per frame.
DicomFixture rampVolume(uint16_t columns, uint16_t rows, uint32_t frames, uint16_t first = 0) {
    // A volume of 4 x 3 x 5 holds the values 0 to 59, no two alike, so a slice, row or column that
    // lands in the wrong place changes the samples. Beyond 65535 the cast wraps around and values
    // would repeat.
    DicomFixture f;
    f.columns = columns;
    f.rows = rows;
    f.frames = frames;
    // The step of 2.5 and the origin (-10, 20.5, -30) are used as plain numbers by
    // twoSlicesAndOneMore and by the positions and messages in kRefusals. Changing them here alone
    // breaks those cases.
    f.spacing[2] = 2.5;
    f.origin[0] = -10;
    f.origin[1] = 20.5;
    f.origin[2] = -30;
    // The product starts from a size_t, since two uint16_t factors would otherwise be multiplied
    // as int and could overflow it.
    std::vector<uint16_t> words(size_t{columns} * rows * frames);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(first + i);
    f.pixelBytes = quorlyn_fixture::littleEndianWords(words);
    return f;
}

// A volume of signed 32-bit or float samples (in the element of the Pixel Data kind given)
// whose range needs more than 16 bits.
template <typename T> DicomFixture wideVolume(uint16_t pixelDataElement) {
    // The geometry comes from the ramp, while its 16-bit samples are replaced below. The 36 values
    // run from -150000 / 4 = -37500 to (35 * 9000 - 150000) / 4 = 41250, in steps of 2250. That
    // span of 78750 exceeds the 65535 that 16 bits can tell apart, and the values are exact in
    // int32_t, float and double alike.
    DicomFixture f = rampVolume(4, 3, 3);
    f.bitsAllocated = f.bitsStored = 8 * sizeof(T);
    f.highBit = static_cast<uint16_t>(f.bitsAllocated - 1);
    f.pixelRepresentation = 1;
    f.pixelDataElement = pixelDataElement;
    std::vector<T> values(4 * 3 * 3);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<T>(static_cast<int32_t>(i * 9000) - 150000) / T(4);
    f.pixelBytes = quorlyn_fixture::littleEndianBytes(values);
    return f;
}

// The fixture is taken by value and returned, so the caller's own stays as it was and calls can be
// nested. The six numbers are the direction of a row followed by the direction of a column.
DicomFixture withDirections(DicomFixture f, std::array<double, 6> directions) {
    std::copy(directions.begin(), directions.end(), f.directions);
    return f;
}

// The new elements are appended to those the fixture already carries, which is why inSeries can be
// wrapped in a further withElements, as writeTwoSeries does.
DicomFixture withElements(DicomFixture f, std::vector<Element> elements) {
    f.elements.insert(f.elements.end(), elements.begin(), elements.end());
    return f;
}

// Only the field changes. The bytes in pixelBytes stay little-endian and uncompressed as they were
// built, and encoding them for the syntax is left to writeDicom and writeSeries.
DicomFixture withSyntax(DicomFixture f, gdcm::TransferSyntax::TSType syntax) {
    f.transferSyntax = syntax;
    return f;
}

// These are the two elements that the part after the @ of an argument is matched with: the Series
// Instance UID and the Series Number.
DicomFixture inSeries(DicomFixture f, const std::string& uid, const std::string& number) {
    return withElements(f, {{0x0020, 0x000e, "UI", uid}, {0x0020, 0x0011, "IS", number}});
}

// The normal is row x column: (0, 1, 0) x (0, 0, -1) = (-1, 0, 0). This global is copied into
// kOneSeries during initialization and therefore has to be defined above it.
DicomFixture kSagittal = withDirections(rampVolume(4, 3, 5), {0, 1, 0, 0, 0, -1});

// ASSERT_TRUE can only be used in a function that returns void, and it leaves only that function.
// After a failed write the test is marked as failed, but the caller goes on unless it wraps the
// call in ASSERT_NO_FATAL_FAILURE.
void writeOrFail(const std::string& path, const DicomFixture& f) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(writeDicom(path, f)) << path;
}

// Without sliceElements an empty function is handed to writeSeries. With it, a case gives a slice
// elements of its own, chosen by the slice's index from 0.
void seriesOrFail(const std::string& folder, const DicomFixture& volume,
                  const std::function<std::vector<Element>(size_t)>& sliceElements = {}) {
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeSeries(folder, volume, sliceElements)) << folder;
}

// The series of volume in the folder "series" of dir; its path.
std::string seriesIn(const ScratchDirectory& dir, const DicomFixture& volume) {
    // The path is returned even when writing failed, because the fatal failure ends seriesOrFail
    // alone.
    seriesOrFail(dir.file("series"), volume);
    return dir.file("series");
}

// Moves the written slice files of a folder to the given names (subfolders made as needed).
void rename(const std::string& folder, const std::map<size_t, std::string>& names) {
    // Slices that the map does not mention keep their name and place. The moves are made in the
    // order of the slice numbers, and a move onto an existing file replaces it, so a new name must
    // not be that of a slice which is still needed.
    for (const auto& [slice, name] : names) {
        const std::filesystem::path to = folder + "/" + name;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::rename(folder + "/" + seriesFileName(slice), to);
    }
}

// Positions and axes may differ by rounding, up to 1e-9, while the sample count, bit layout,
// slope, intercept and length must be equal exactly. The checks are EXPECTs, so one run shows all
// the fields that differ and not just the first.
void expectSameRecord(const VolumeRecord& series, const VolumeRecord& file) {
    EXPECT_EQ(fingerprint(series), fingerprint(file));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(series.origin[i], file.origin[i], 1e-9) << "origin " << i;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(series.first[i], file.first[i], 1e-9) << "first " << i;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(series.axes[i][c], file.axes[i][c], 1e-9) << "axis " << i << ", " << c;
    }
    EXPECT_STREQ(series.modality, file.modality);
    EXPECT_STREQ(series.frameuid, file.frameuid);
    EXPECT_EQ(series.samples, file.samples);
    EXPECT_EQ(series.nbitsalloc, file.nbitsalloc);
    EXPECT_EQ(series.nbitsstored, file.nbitsstored);
    EXPECT_EQ(series.nhighbit, file.nhighbit);
    EXPECT_EQ(series.slope, file.slope);
    EXPECT_EQ(series.intercept, file.intercept);
    EXPECT_EQ(series.length, file.length);
}

// The imports of a folder and of what it is compared with, both of which must succeed.
struct FolderAndFile {
    ImportRun series;
    ImportRun file;
};

// The results go out through a pointer because ASSERT_EQ needs a function that returns void. Both
// imports run before either is judged, and the file is judged first: if the volume to compare with
// fails by itself, that is what the test reports.
void importFolderAndFile(const std::string& folder, const std::string& file, FolderAndFile* runs) {
    importInto(folder, &runs->series);
    importInto(file, &runs->file);
    ASSERT_EQ(runs->file.result, 1) << runs->file.err;
    ASSERT_EQ(runs->series.result, 1) << runs->series.err;
}

// The console of a folder's import is that of the multi-frame file but for its first line.
Lines withoutFirstLine(const std::string& out) {
    // Empty output stays empty, since erasing the first element of an empty vector is undefined.
    Lines lines = splitLines(out);
    if (!lines.empty())
        lines.erase(lines.begin());
    return lines;
}

// --- A folder that holds one series imports as the multi-frame file of the same volume. -------

struct OneSeriesCase {
    const char* name;
    // The test writes this volume twice, slice by slice into the folder and whole into one file
    // beside it. What arrange does reaches only the folder, so it must leave the volume itself the
    // same.
    DicomFixture volume;
    // Changes the folder after the series was written into it: names, other files.
    std::function<void(const std::string& folder)> arrange;
    // A folder that holds one file imports it as that file, with that file's first line.
    bool oneFile = false;
};

// GoogleTest finds this overload by the type of its argument and uses it to print the parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const OneSeriesCase& c, std::ostream* os) {
    *os << c.name;
}

// The test calls arrange without checking it, and an empty std::function would throw, so cases
// that change nothing pass this one.
void nothingMore(const std::string&) {}

// The table is built before main runs, fixtures included. A case must import with nothing on the
// error output, so any warning about files passed over would fail it.
const OneSeriesCase kOneSeries[] = {
    {"Axial", rampVolume(4, 3, 5), nothingMore},
    {"FilesNamedAgainstTheirOrder", rampVolume(4, 3, 5),
     [](const std::string& folder) {
         // Sorted by name, the files would give the slices 2, 4, 3, 1, 0. Only stacking by
         // position brings back 0 to 4.
         rename(folder, {{0, "e.dcm"}, {1, "d.dcm"}, {2, "a.dcm"}, {3, "c.dcm"}, {4, "b.dcm"}});
     }},
    {"InSubfolders", rampVolume(4, 3, 5),
     [](const std::string& folder) {
         // Slices 1 and 2 stay in the folder itself, so one series is spread over four folders at
         // three depths. The file z/3 has no extension, which shows that the name does not decide
         // whether a file is read.
         rename(folder, {{0, "x/1.dcm"}, {3, "x/y/2.dcm"}, {4, "z/3"}});
     }},
    {"AmongFilesThatHoldNoImage", rampVolume(4, 3, 3),
     [](const std::string& folder) {
         // Three kinds of file must be passed over in silence: one that is not DICOM at all, a
         // DICOM object without pixels, and a directory object under its usual name.
         std::ofstream(folder + "/notes.txt") << "not a DICOM file\n";
         DicomFixture report = rampVolume(4, 3, 1);
         report.sopClassUid = quorlyn_fixture::kBasicTextSrStorage;
         report.withPixelData = false;
         writeOrFail(folder + "/report.dcm", report);
         // Copied from the report after withPixelData was cleared, so this one holds no pixels
         // either.
         DicomFixture directory = report;
         directory.sopClassUid = "1.2.840.10008.1.3.10"; // Media Storage Directory Storage
         writeOrFail(folder + "/DICOMDIR", directory);
     }},
    // The normal (-1, 0, 0) runs against x: the slice with the largest x comes first.
    {"Sagittal", kSagittal, nothingMore},
    {"RowsRightToLeft", withDirections(rampVolume(4, 3, 3), {-1, 0, 0, 0, 1, 0}), nothingMore},
    {"Oblique", withDirections(rampVolume(4, 3, 4), {0.8, 0.6, 0, -0.6, 0.8, 0}), nothingMore},
    {"SignedTwelveBits",
     [] {
         // The 36 samples count from 4090 to 4125 and so cross the top of twelve bits. Read as
         // signed 12-bit values, 4090 (0xffa) is -6 and 4095 is -1. At 4096 (0x1000) a bit above
         // the stored ones is set and the value is 0, and 4125 ends at 29.
         DicomFixture f = rampVolume(4, 3, 3, 4090);
         f.pixelRepresentation = 1;
         f.bitsStored = 12;
         f.highBit = 11;
         return f;
     }(),
     nothingMore},
    {"RescaledAlike",
     withElements(rampVolume(4, 3, 3),
                  {{0x0028, 0x1053, "DS", "2.5"}, {0x0028, 0x1052, "DS", "-1024"}}),
     nothingMore},
    {"EightBits",
     [] {
         // The 36 words take 72 bytes, and cutting them to 36 leaves one byte per sample. What
         // remains are the low and high bytes of the first 18 words, so the samples read 0, 0, 1,
         // 0, 2, 0 and so on up to 17, 0.
         DicomFixture f = rampVolume(4, 3, 3);
         f.bitsAllocated = f.bitsStored = 8;
         f.highBit = 7;
         f.pixelBytes.resize(f.pixelBytes.size() / 2);
         return f;
     }(),
     nothingMore},
    // Brought into 16 bits by one map over all the slices, as over the frames of the file.
    {"ThirtyTwoBitSlices", wideVolume<int32_t>(0x0010), nothingMore},
    {"ThirtyTwoBitBigEndianSlices",
     withSyntax(wideVolume<int32_t>(0x0010), gdcm::TransferSyntax::ExplicitVRBigEndian),
     nothingMore},
    {"FloatSlices", wideVolume<float>(0x0008), nothingMore},
    {"DoubleFloatSlices", wideVolume<double>(0x0009), nothingMore},
    // Decoded by the library rather than read raw from the file.
    {"RleSlices", withSyntax(rampVolume(16, 16, 3), gdcm::TransferSyntax::RLELossless),
     nothingMore},
    {"BigEndianSlices", withSyntax(rampVolume(4, 3, 3), gdcm::TransferSyntax::ExplicitVRBigEndian),
     nothingMore},
    // Its files, reached again through the link, are the same files: no copies.
    {"LinkBackToItself", rampVolume(4, 3, 3),
     [](const std::string& folder) {
         // The target is relative to the link, so loop/slice_000.dcm is slice_000.dcm itself. A
         // walk that followed the link without noticing would go round in it, and one that took
         // the files for copies would print a line and fail the check for an empty error output.
         std::filesystem::create_directory_symlink(".", folder + "/loop");
     }},
    {"OneMultiFrameFile", rampVolume(4, 3, 4),
     [](const std::string& folder) {
         // All four slices are removed, which leaves the multi-frame file alone in the folder.
         for (size_t k = 0; k < 4; ++k)
             std::filesystem::remove(folder + "/" + seriesFileName(k));
         writeOrFail(folder + "/volume.dcm", rampVolume(4, 3, 4));
     },
     true},
};

class OneSeries : public testing::TestWithParam<OneSeriesCase> {};

TEST_P(OneSeries, ImportsAsTheMultiFrameFileOfTheSameVolume) {
    const OneSeriesCase& c = GetParam();
    ScratchDirectory dir;
    const std::string folder = seriesIn(dir, c.volume);
    c.arrange(folder);
    // The file lies beside the folder, not in it, so that the import of the folder does not meet
    // it.
    writeOrFail(dir.file("volume.dcm"), c.volume);

    FolderAndFile runs;
    // A failed ASSERT in the helper returns only from the helper. The macro stops the test here,
    // before it compares records that were not filled.
    ASSERT_NO_FATAL_FAILURE(importFolderAndFile(folder, dir.file("volume.dcm"), &runs));
    const ImportRun& series = runs.series;
    const ImportRun& file = runs.file;
    EXPECT_EQ(series.err, "");
    expectSameRecord(series.record, file.record);
    EXPECT_EQ(splitLines(series.out).front(), "A folder is processed ...");
    // The folder's own first line is dropped on the left. For several slices the file's first line
    // is dropped as well, as the two differ there. A folder with a single file goes on to print
    // all that the import of that file prints, first line included.
    EXPECT_EQ(withoutFirstLine(series.out),
              c.oneFile ? splitLines(file.out) : withoutFirstLine(file.out));
}

// The case names become test names, so they must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Folders, OneSeries, testing::ValuesIn(kOneSeries),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Several series: one line each, and FOLDER@SERIES chooses. ---------------------------------

// Two series: number 5, three slices of 4 x 3; number 7, two slices of 2 x 2.
void writeTwoSeries(const std::string& folder) {
    // The two series differ in their number of slices, so dims[2] alone tells the test which one
    // was imported: 3 for number 5, 2 for number 7.
    seriesOrFail(folder + "/five", inSeries(rampVolume(4, 3, 3), "1.2.3.5", "5"));
    DicomFixture seven = inSeries(rampVolume(2, 2, 2), kOtherSeriesUid, "7");
    seven.modality = "CT";
    seriesOrFail(folder + "/seven", withElements(seven, {{0x0008, 0x103e, "LO", "Head 2.5 mm"}}));
}

// Three lines, not five: adjacent literals join into one string, and only a comma starts the next
// line. Number 5 has no description of its own, so empty quotes are expected for it, and its
// modality is the fixture's MR.
const Lines kTwoSeriesListed = {
    "  Series Number 5, Modality MR, Series Description \"\", 3 images, Series Instance UID "
    "1.2.3.5",
    "  Series Number 7, Modality CT, Series Description \"Head 2.5 mm\", 2 images, Series "
    "Instance UID 1.2.826.0.1.3680043.9.7539.1.4",
    "Choose one series as {folder}@SERIES, SERIES being its Series Number or its Series Instance "
    "UID"};

// Puts a case's own opening line in front of the listing that several cases share.
Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct ChoiceCase {
    const char* name;
    const char* folderName; // of the folder that holds the series, in the scratch directory
    std::function<void(const std::string& folder)> write;
    const char* suffix; // appended to the folder's path in the argument
    // The number serves as the expected outcome too: above 0 the import must succeed with that
    // many slices, at 0 it must fail.
    int slices;         // of the imported volume; 0 when the import fails
    Lines err;          // "{folder}" stands for the folder's path
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

// The cases with scan@home fix how an argument is split. The name of an existing folder is taken
// whole although it holds an @, and in scan@home@5 only the last part is the choice.
const ChoiceCase kChoices[] = {
    {"SeveralSeriesWithoutChoice", "study", writeTwoSeries, "", 0,
     concat({{"The folder holds 2 series: {folder}"}, kTwoSeriesListed})},
    {"BySeriesNumber", "study", writeTwoSeries, "@7", 2, {}},
    {"BySeriesInstanceUid", "study", writeTwoSeries, "@1.2.3.5", 3, {}},
    {"NoSuchSeries", "study", writeTwoSeries, "@9", 0,
     concat({{"No series with Series Number or Series Instance UID 9 in the folder: {folder}"},
             kTwoSeriesListed})},
    {"TwoSeriesOfOneNumber",
     "study",
     [](const std::string& folder) {
         // With the number shared, @5 cannot decide. The import must refuse and list both series,
         // whose UIDs still tell them apart, rather than take the first.
         seriesOrFail(folder + "/a", inSeries(rampVolume(4, 3, 3), "1.2.3.5", "5"));
         seriesOrFail(folder + "/b", inSeries(rampVolume(2, 2, 2), kOtherSeriesUid, "5"));
     },
     "@5",
     0,
     {"2 series have the Series Number 5 in the folder: {folder}",
      "  Series Number 5, Modality MR, Series Description \"\", 3 images, Series Instance UID "
      "1.2.3.5",
      "  Series Number 5, Modality MR, Series Description \"\", 2 images, Series Instance UID "
      "1.2.826.0.1.3680043.9.7539.1.4",
      "Choose one series as {folder}@SERIES, SERIES being its Series Number or its Series "
      "Instance UID"}},
    {"OneSeriesNamedWrongly",
     "study",
     [](const std::string& folder) {
         // Being the only series does not help when the argument names another one: a choice that
         // matches nothing fails and is not ignored.
         seriesOrFail(folder, inSeries(rampVolume(4, 3, 3), "1.2.3.5", "5"));
     },
     "@6",
     0,
     {"No series with Series Number or Series Instance UID 6 in the folder: {folder}",
      "  Series Number 5, Modality MR, Series Description \"\", 3 images, Series Instance UID "
      "1.2.3.5",
      "Choose one series as {folder}@SERIES, SERIES being its Series Number or its Series "
      "Instance UID"}},
    {"FolderNameWithAnAt",
     "scan@home",
     [](const std::string& folder) { seriesOrFail(folder, rampVolume(4, 3, 3)); },
     "",
     3,
     {}},
    {"SeriesOfAFolderNameWithAnAt", "scan@home", writeTwoSeries, "@5", 3, {}},
    {"ImageWithoutSeriesInstanceUidIsLeftOut",
     "study",
     [](const std::string& folder) {
         seriesOrFail(folder, rampVolume(4, 3, 3));
         DicomFixture lost = rampVolume(4, 3, 1);
         // The frame count is cleared after the fixture is built, because rampVolume sizes the
         // pixels by it: rampVolume(4, 3, 0) would hold no samples. The other slices that are
         // written singly in place of a whole series do the same.
         lost.frames = 0;
         lost.withSeriesInstanceUid = false;
         writeOrFail(folder + "/lost.dcm", lost);
     },
     "",
     3,
     {"No Series Instance UID in: {folder}/lost.dcm"}},
};

Lines withFolder(Lines lines, const std::string& folder) {
    for (std::string& line : lines) {
        // The search starts again from the front after a replacement, so a line may hold the mark
        // several times, but the path put in must not contain the mark itself. The 8 is the length
        // of "{folder}".
        for (size_t at = line.find("{folder}"); at != std::string::npos; at = line.find("{folder}"))
            line.replace(at, 8, folder);
    }
    return lines;
}

class SeriesChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(SeriesChoice, TakesTheNamedOrOnlySeries) {
    const ChoiceCase& c = GetParam();
    ScratchDirectory dir;
    const std::string folder = dir.file(c.folderName);
    c.write(folder);
    ImportRun run;
    importInto(folder + c.suffix, &run);
    EXPECT_EQ(run.result, c.slices > 0 ? 1 : 0);
    // The error output is compared after a successful import too, which covers the case that
    // leaves out an image and still imports the other three.
    EXPECT_EQ(splitLines(run.err), withFolder(c.err, folder));
    if (c.slices > 0)
        EXPECT_EQ(run.record.dims[2], c.slices);
    else
        EXPECT_EQ(run.out, "A folder is processed ...\n");
}

INSTANTIATE_TEST_SUITE_P(Folders, SeriesChoice, testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Slices that make no evenly spaced stack are refused, with the reason. ---------------------

struct RefusalCase {
    const char* name;
    std::function<void(const std::string& folder)> write;
    std::string err; // "{folder}" stands for the folder's path
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// The series of rampVolume(4, 3, count), each slice's elements given by `elements`.
std::function<void(const std::string&)>
slicesWith(uint32_t count, std::function<std::vector<Element>(size_t)> elements) {
    // Both count and elements are captured by value. The function returned is kept in a table and
    // called only when a test runs, long after the parameters here are gone.
    return
        [=](const std::string& folder) { seriesOrFail(folder, rampVolume(4, 3, count), elements); };
}

// Two slices of rampVolume(4, 3, 2), and z.dcm where a third one would be, changed by `change`.
std::function<void(const std::string&)> twoSlicesAndOneMore(void (*change)(DicomFixture*)) {
    // The parameter is a plain function pointer, so the lambdas passed for it must not capture
    // anything.
    return [change](const std::string& folder) {
        seriesOrFail(folder, rampVolume(4, 3, 2));
        DicomFixture third = rampVolume(4, 3, 1);
        third.frames = 0;
        // Two steps of 2.5 mm above the first slice: the two slices lie at z = -30 and -27.5, the
        // third at -25. Its position is right, so only what `change` does to it can cause the
        // refusal.
        third.origin[2] += 5;
        change(&third);
        // This has to follow the change, which may alter the size: with 3 columns the slice needs
        // 3 * 3 * 2 = 18 bytes instead of 24.
        third.pixelBytes.resize(size_t{third.columns} * third.rows * 2);
        writeOrFail(folder + "/z.dcm", third);
    };
}

// A stream writes six significant digits by default, which hides the binary rounding of sums like
// 20.5 + 0.2 * 3 and gives 21.1. The backslash separates the values of one DICOM element.
std::vector<Element> at(double x, double y, double z) {
    std::ostringstream text;
    text << x << "\\" << y << "\\" << z;
    return {{0x0020, 0x0032, "DS", text.str()}};
}

// The path still holds the mark, and withFolder puts in the real folder once the test knows it.
std::string slice(size_t k) {
    return "{folder}/" + seriesFileName(k);
}

// The positions follow from the index k. With k % 3, slices 0 and 3 coincide; with min(k, 2),
// slices 2 and 3 do. Replacing 3 by 4 gives z = -30, -27.5, -25, -20, whose last step is 5 mm.
// With 2.6 for k = 1 the steps are 2.6, 2.4 and 2.5. The tilt adds 0.2 mm in y per slice while z
// stays even. Slices at one position still hold different ramp values, so they do not count as
// copies.
const RefusalCase kRefusals[] = {
    {"DifferentSizes", twoSlicesAndOneMore([](DicomFixture* f) { f->columns = 3; }),
     "Cannot stack the slices of {folder}: slices of different sizes (4 x 3 in " + slice(0) +
         ", 3 x 3 in {folder}/z.dcm)"},
    {"DifferentPixelFormats", twoSlicesAndOneMore([](DicomFixture* f) {
         // The sample size in memory stays 16 bits. A difference in the bits stored is already
         // enough for a refusal.
         f->bitsStored = 12;
         f->highBit = 11;
     }),
     "Cannot stack the slices of {folder}: slices of different pixel formats (1 sample(s) of 16 "
     "bits allocated, 16 stored, high bit 15, unsigned, MONOCHROME2 in " +
         slice(0) +
         "; 1 sample(s) of 16 bits allocated, 12 stored, high bit 11, unsigned, MONOCHROME2 in "
         "{folder}/z.dcm)"},
    {"DifferentOrientations",
     slicesWith(3,
                [](size_t k) {
                    // Only the last slice gets a direction of its own. An empty list leaves the
                    // others with what writeSeries gives them.
                    return k == 2 ? std::vector<Element>{{0x0020, 0x0037, "DS",
                                                          "1\\0\\0\\0\\0.9\\0.1"}}
                                  : std::vector<Element>{};
                }),
     "Cannot stack the slices of {folder}: slices of different orientations (1\\0\\0\\0\\1\\0 in " +
         slice(0) + ", 1\\0\\0\\0\\0.9\\0.1 in " + slice(2) + ")"},
    {"TwoEchoesAtEachPosition",
     slicesWith(6, [](size_t k) { return at(-10, 20.5, -30 + 2.5 * double(k % 3)); }),
     "Cannot stack the slices of {folder}: 2 groups of 3 slices at the same positions, such as " +
         slice(0) + " and " + slice(3) + " (several echoes, phases or time points?)"},
    {"SomePositionsTwice",
     slicesWith(4,
                [](size_t k) { return at(-10, 20.5, -30 + 2.5 * double(std::min<size_t>(k, 2))); }),
     "Cannot stack the slices of {folder}: up to 2 slices at one of 3 positions, such as " +
         slice(2) + " and " + slice(3) + " (several echoes, phases or time points?)"},
    {"MissingSlice",
     slicesWith(4, [](size_t k) { return at(-10, 20.5, -30 + 2.5 * double(k == 3 ? 4 : k)); }),
     "Cannot stack the slices of {folder}: a step of 5 mm where the slices are 2.5 mm apart "
     "between " +
         slice(2) + " and " + slice(3) + " (a missing slice?)"},
    {"UnevenSteps",
     slicesWith(4, [](size_t k) { return at(-10, 20.5, -30 + (k == 1 ? 2.6 : 2.5 * double(k))); }),
     "Cannot stack the slices of {folder}: a step of 2.6 mm where the slices are 2.5 mm apart "
     "between " +
         slice(0) + " and " + slice(1) + " (a missing slice?)"},
    {"TiltedGantry",
     slicesWith(4, [](size_t k) { return at(-10, 20.5 + 0.2 * double(k), -30 + 2.5 * double(k)); }),
     "Cannot stack the slices of {folder}: the positions leave the slice normal by 0.2 mm "
     "between " +
         slice(0) + " and " + slice(1) + " (a tilted gantry?)"},
    {"MultiFrameFileAmongSlices",
     [](const std::string& folder) {
         // The same kind of file is accepted when it is alone in its folder, as in the
         // OneMultiFrameFile case. What is refused here is the mixture with other files of its
         // series.
         seriesOrFail(folder, rampVolume(4, 3, 2));
         writeOrFail(folder + "/volume.dcm", rampVolume(4, 3, 2));
     },
     "Cannot stack the slices of {folder}: {folder}/volume.dcm holds 2 frames, and a series of "
     "several files must hold one slice in each"},
    {"SliceWithoutPosition",
     slicesWith(3,
                [](size_t k) {
                    return k == 1 ? std::vector<Element>{{0x0020, 0x0032, "DS", ""}}
                                  : std::vector<Element>{};
                }),
     "Cannot stack the slices of {folder}: no Image Position (Patient) in " + slice(1)},
};

class SeriesRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SeriesRefusal, SaysWhyInOneLine) {
    const RefusalCase& c = GetParam();
    ScratchDirectory dir;
    const std::string folder = dir.file("series");
    c.write(folder);
    ImportRun run;
    importInto(folder, &run);
    EXPECT_EQ(run.result, 0);
    // No more than the opening line may be printed, so the refusal must come before the import
    // reports anything about a volume.
    EXPECT_EQ(run.out, "A folder is processed ...\n");
    EXPECT_EQ(splitLines(run.err), withFolder({c.err}, folder));
}

INSTANTIATE_TEST_SUITE_P(Folders, SeriesRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Files that copy a slice of the series are left out, with one line. ------------------------

struct CopiesCase {
    const char* name;
    uint32_t slices; // of rampVolume(4, 3, slices), written into the folder before `copy`
    std::function<void(const std::string& folder)> copy;
    std::string err; // "{folder}" stands for the folder's path
};

void PrintTo(const CopiesCase& c, std::ostream* os) {
    *os << c.name;
}

// copy_file throws if the target exists, so a copy cannot silently overwrite a slice of the
// series.
void copyFile(const std::string& folder, size_t slice, const std::string& name) {
    const std::filesystem::path to = folder + "/" + name;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(folder + "/" + seriesFileName(slice), to);
}

// Which file is left out depends on how the paths sort, not on which was written first. The paths
// again/slice_000.dcm and copy.dcm sort before slice_000.dcm, so there the original goes and the
// copy stays. The name "z copy.dcm" sorts after the slices, so there the copy goes.
const CopiesCase kCopies[] = {
    // The first of each slice's files in the order of their paths stays.
    {"SeriesCopiedIntoASubfolder", 4,
     [](const std::string& folder) {
         for (size_t k = 0; k < 4; ++k)
             copyFile(folder, k, "again/" + seriesFileName(k));
     },
     "Left out 4 file(s) of {folder} that copy a slice of another file, such as " + slice(0) +
         " (the bytes of {folder}/again/slice_000.dcm)"},
    {"OneSliceTwice", 5, [](const std::string& folder) { copyFile(folder, 3, "z copy.dcm"); },
     "Left out 1 file(s) of {folder} that copy a slice of another file, such as "
     "{folder}/z copy.dcm (the bytes of " +
         slice(3) + ")"},
    // What is left is one file, imported as a file.
    {"OneSliceAndItsCopy", 1, [](const std::string& folder) { copyFile(folder, 0, "copy.dcm"); },
     "Left out 1 file(s) of {folder} that copy a slice of another file, such as "
     "{folder}/slice_000.dcm (the bytes of {folder}/copy.dcm)"},
};

class SliceCopies : public testing::TestWithParam<CopiesCase> {};

TEST_P(SliceCopies, ImportAsTheSeriesWithoutThem) {
    const CopiesCase& c = GetParam();
    ScratchDirectory dir;
    // The volume is kept for the comparison file, which is written from the fixture and so knows
    // nothing of the copies.
    const DicomFixture volume = rampVolume(4, 3, c.slices);
    const std::string folder = seriesIn(dir, volume);
    c.copy(folder);
    writeOrFail(dir.file("volume.dcm"), volume);

    FolderAndFile runs;
    ASSERT_NO_FATAL_FAILURE(importFolderAndFile(folder, dir.file("volume.dcm"), &runs));
    const ImportRun& series = runs.series;
    const ImportRun& file = runs.file;
    EXPECT_EQ(splitLines(series.err), withFolder({c.err}, folder));
    expectSameRecord(series.record, file.record);
}

INSTANTIATE_TEST_SUITE_P(Folders, SliceCopies, testing::ValuesIn(kCopies),
                         [](const auto& info) { return std::string(info.param.name); });

// Slices at one position whose bytes differ are no copies: the stacking refuses them as before,
// and none of them is left out.
TEST(SliceCopies, CopiesAmongEchoesLeaveTheEchoesRefused) {
    ScratchDirectory dir;
    const std::string folder = dir.file("series");
    // Slices 0 and 2 lie at z = -30, slices 1 and 3 at -27.5. The copy of slice 1 sorts first and
    // takes its place, so four files remain and the refusal counts 2 groups of 2. If the copy were
    // still counted, one position would hold three.
    slicesWith(4, [](size_t k) { return at(-10, 20.5, -30 + 2.5 * double(k % 2)); })(folder);
    copyFile(folder, 1, "copy.dcm");
    ImportRun run;
    importInto(folder, &run);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(splitLines(run.err),
              withFolder({"Left out 1 file(s) of {folder} that copy a slice of another file, "
                          "such as {folder}/slice_001.dcm (the bytes of {folder}/copy.dcm)",
                          "Cannot stack the slices of {folder}: 2 groups of 2 slices at the same "
                          "positions, such as {folder}/slice_000.dcm and {folder}/slice_002.dcm "
                          "(several echoes, phases or time points?)"},
                         folder));
}

} // namespace

namespace {

// --- Real scanner files. -------------------------------------------------------------------

// The volume of a real file as the library decodes it, as a fixture that writes it again.
DicomFixture decodedVolume(const std::string& path) {
    // Failures are recorded with EXPECT, since a function that returns a value cannot use ASSERT.
    // After a failed read the fixture is filled all the same, and the test is marked as failed.
    gdcm::ImageReader reader;
    reader.SetFileName(path.c_str());
    EXPECT_TRUE(reader.Read()) << path;
    const gdcm::Image& image = reader.GetImage();
    DicomFixture f;
    f.columns = static_cast<uint16_t>(image.GetDimension(0));
    f.rows = static_cast<uint16_t>(image.GetDimension(1));
    // An image of two dimensions has no third size to ask for and counts as one frame.
    f.frames = image.GetNumberOfDimensions() == 3 ? image.GetDimension(2) : 1;
    for (int i = 0; i < 3; ++i) {
        f.spacing[i] = image.GetSpacing(i);
        f.origin[i] = image.GetOrigin(i);
    }
    std::copy(image.GetDirectionCosines(), image.GetDirectionCosines() + 6, f.directions);
    const gdcm::PixelFormat& format = image.GetPixelFormat();
    f.bitsAllocated = format.GetBitsAllocated();
    f.bitsStored = format.GetBitsStored();
    f.highBit = format.GetHighBit();
    f.pixelRepresentation = format.GetPixelRepresentation();
    // GetBuffer writes into memory that the caller provides, so the vector gets its full length
    // first.
    f.pixelBytes.resize(image.GetBufferLength());
    EXPECT_TRUE(image.GetBuffer(reinterpret_cast<char*>(f.pixelBytes.data())));
    const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    const gdcm::Tag frameOfReference(0x0020, 0x0052);
    // The frame of reference is carried over because expectSameRecord compares frameuid. Modality
    // and rescale values are not read here; the fixture's own stay in force.
    if (ds.FindDataElement(frameOfReference) && !ds.GetDataElement(frameOfReference).IsEmpty()) {
        const gdcm::ByteValue* uid = ds.GetDataElement(frameOfReference).GetByteValue();
        // A UID of odd length is padded with a zero byte in the file. Going through c_str() ends
        // the text at that byte, so the padding does not become part of the value.
        f.elements.push_back(
            {0x0020, 0x0052, "UI", std::string(uid->GetPointer(), uid->GetLength()).c_str()});
    }
    return f;
}

class RealMultiFrameFile : public testing::TestWithParam<const char*> {};

// The frames of a real multi-frame file, written as classic single-frame files with their
// positions, make the file's own record.
TEST_P(RealMultiFrameFile, SplitIntoSlicesImportsAsTheFile) {
    const std::string path = kScannerDicom + "/" + GetParam();
    ScratchDirectory dir;
    seriesOrFail(dir.file("series"), decodedVolume(path));
    ImportRun series;
    importInto(dir.file("series"), &series);
    ImportRun file;
    // The reference is the original file and not one written again from the fixture, so an error
    // in decodedVolume shows up as a difference.
    importInto(path, &file);
    ASSERT_EQ(file.result, 1) << file.err;
    ASSERT_EQ(series.result, 1) << series.err;
    expectSameRecord(series.record, file.record);
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, RealMultiFrameFile,
                         testing::Values("enhanced_mr_64x64x6.dcm", "emri_small.dcm",
                                         "emri_small_rle.dcm"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Test names may not contain a dot, so the name is cut at the first
                             // one: emri_small_rle.dcm becomes emri_small_rle.
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

// The real sagittal series against one multi-frame file built from its slices, stacked in the
// order of their positions along the normal by the test itself.
TEST(RealSeries, ImportsAsTheMultiFrameFileOfItsSlices) {
    const std::string folder = kScannerDicom + "/series_sag_86x86x63";
    std::vector<std::pair<double, DicomFixture>> slices;
    // The iterator gives the files in no particular order, hence the sort below. The loop takes
    // whatever lies in the folder, so the folder must hold slices only.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        DicomFixture slice = decodedVolume(entry.path().string());
        const double* d = slice.directions;
        // The cross product of the row direction d[0..2] and the column direction d[3..5]. The dot
        // product of a slice's origin with it is the distance along the stack.
        const double normal[3] = {d[1] * d[5] - d[2] * d[4], d[2] * d[3] - d[0] * d[5],
                                  d[0] * d[4] - d[1] * d[3]};
        const double along =
            slice.origin[0] * normal[0] + slice.origin[1] * normal[1] + slice.origin[2] * normal[2];
        slices.emplace_back(along, slice);
    }
    // Fatal, because front(), back() and the division by size() - 1 below rely on there being at
    // least two slices.
    ASSERT_EQ(slices.size(), 63u);
    std::sort(slices.begin(), slices.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // The slice lowest along the normal supplies the origin, directions and pixel format of the
    // whole volume.
    DicomFixture volume = slices.front().second;
    volume.frames = static_cast<uint32_t>(slices.size());
    // The mean step over the 62 gaps: (68.2 + 68.2) / 62 = 2.2 mm.
    volume.spacing[2] = (slices.back().first - slices.front().first) / (slices.size() - 1);
    // The volume started as a copy of the first slice and still holds its pixels, which the loop
    // would otherwise append a second time.
    volume.pixelBytes.clear();
    for (const auto& s : slices)
        volume.pixelBytes.insert(volume.pixelBytes.end(), s.second.pixelBytes.begin(),
                                 s.second.pixelBytes.end());
    ScratchDirectory dir;
    writeOrFail(dir.file("volume.dcm"), volume);

    FolderAndFile runs;
    ASSERT_NO_FATAL_FAILURE(importFolderAndFile(folder, dir.file("volume.dcm"), &runs));
    const ImportRun& series = runs.series;
    const ImportRun& file = runs.file;
    expectSameRecord(series.record, file.record);
    // Slices along L from x = 68.2 down to -68.2 mm, 2.2 mm apart, reoriented into LPS.
    EXPECT_EQ(series.record.dims[0], 63);
    // Fixed numbers catch what the comparison cannot: an error that the folder and the file share.
    EXPECT_NEAR(series.record.space[0], 2.2, 1e-6);
    EXPECT_NEAR(series.record.origin[0], 68.2, 1e-3);
}

// A slice that a real series holds twice, under another name, is read once.
TEST(RealSeries, WithASliceCopiedImportsAsTheSeries) {
    const std::string intact = kScannerDicom + "/series_sag_86x86x63";
    ScratchDirectory dir;
    const std::string folder = dir.file("series");
    std::filesystem::copy(intact, folder);
    // Digits sort before letters, so 6001032.dcm stays and copy.dcm is the one left out.
    std::filesystem::copy_file(folder + "/6001032.dcm", folder + "/copy.dcm");

    FolderAndFile runs;
    // The second argument is a folder here as well: the untouched series takes the role of the
    // file.
    ASSERT_NO_FATAL_FAILURE(importFolderAndFile(folder, intact, &runs));
    EXPECT_EQ(splitLines(runs.series.err),
              withFolder({"Left out 1 file(s) of {folder} that copy a slice of another file, "
                          "such as {folder}/copy.dcm (the bytes of {folder}/6001032.dcm)"},
                         folder));
    expectSameRecord(runs.series.record, runs.file.record);
}

// --- Slices on which the library dies, or that are damaged. ---------------------------------

struct DamagedSliceCase {
    const char* name;
    DicomFixture volume;
    // Damages the written slices of the folder.
    std::function<void(const std::string& folder)> damage;
    std::string err; // "{folder}" stands for the folder's path
};

void PrintTo(const DamagedSliceCase& c, std::ostream* os) {
    *os << c.name;
}

// Reads all the bytes as they are. A file that cannot be opened gives an empty string and no
// error.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The first occurrence of `from` in the slice's file becomes `to`.
std::function<void(const std::string&)> patchSlice(size_t k, std::string from, std::string to) {
    return [=](const std::string& folder) {
        const std::string path = folder + "/" + seriesFileName(k);
        std::string content = contentOf(path);
        const size_t found = content.find(from);
        ASSERT_NE(found, std::string::npos);
        // As many bytes are replaced as `to` has, not as `from` has. The RLE header is found by
        // its eight bytes, but only the first four, the count of segments, become zero, and the
        // file keeps its length and all the offsets in it.
        content.replace(found, to.size(), to);
        std::ofstream(path, std::ios::binary) << content;
    };
}

std::function<void(const std::string&)> replaceSlice(size_t k, std::string content) {
    return [=](const std::string& folder) {
        // Opening the file for writing empties it first, so nothing of the old slice remains
        // behind the new content.
        std::ofstream(folder + "/" + seriesFileName(k), std::ios::binary) << content;
    };
}

std::function<void(const std::string&)> cutSlice(size_t k, size_t bytes) {
    return [=](const std::string& folder) {
        const std::string path = folder + "/" + seriesFileName(k);
        // The count is taken off the end and must not exceed the size of the file. Four bytes are
        // two of the twelve 16-bit samples of a 4 x 3 slice.
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - bytes);
    };
}

// The RLE header of an RLE slice of rampVolume: two segments, the first one 64 bytes in.
const std::string kRleHeader("\x02\0\0\0\x40\0\0\0", 8);

DicomFixture rleVolume() {
    return withSyntax(rampVolume(16, 16, 3), gdcm::TransferSyntax::RLELossless);
}

const DamagedSliceCase kDamagedSlices[] = {
    // The library divides by zero on an RLE header of no segments, in the image reader.
    {"LibraryDiesDecodingASlice", rleVolume(), patchSlice(1, kRleHeader, std::string(4, '\0')),
     "Could not read image from: {folder}/slice_001.dcm"},
    // The library asserts on an empty Rescale Slope when it interprets the image.
    {"LibraryDiesOnTheFirstSlice", rampVolume(4, 3, 3),
     [](const std::string& folder) {
         // An intact first slice but for the one element, written over the file that the series
         // already has. The import meets the failure at the start of the stack and not in the
         // middle of it.
         DicomFixture first = withElements(rampVolume(4, 3, 1), {{0x0028, 0x1053, "DS", ""}});
         first.frames = 0;
         writeOrFail(folder + "/" + seriesFileName(0), first);
     },
     "Could not read image from: {folder}/slice_000.dcm"},
    // The file meta information of a real file, cut off: the library asserts while it parses.
    {"LibraryDiesReadingAHeader", rampVolume(4, 3, 3),
     replaceSlice(2, contentOf(kScannerDicom + "/enhanced_mr_64x64x6.dcm").substr(0, 200)),
     "Failed to read: {folder}/slice_002.dcm"},
    {"SliceCutInsidePixelData", rampVolume(4, 3, 3), cutSlice(1, 4),
     "Pixel Data cut short by the end of: {folder}/slice_001.dcm"},
    {"EncapsulatedSliceCutInsidePixelData", rleVolume(), cutSlice(2, 20),
     "Pixel Data cut short by the end of: {folder}/slice_002.dcm"},
};

class DamagedSlice : public testing::TestWithParam<DamagedSliceCase> {};

TEST_P(DamagedSlice, FailsTheImportNamingTheFile) {
    const DamagedSliceCase& c = GetParam();
    ScratchDirectory dir;
    const std::string folder = seriesIn(dir, c.volume);
    c.damage(folder);
    ImportRun run;
    // The checks below can only run if this call returns, so a library that aborts on the slice
    // must not take the test process with it.
    importInto(folder, &run);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(splitLines(run.err), withFolder({c.err}, folder));
}

INSTANTIATE_TEST_SUITE_P(Folders, DamagedSlice, testing::ValuesIn(kDamagedSlices),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// --- Slices with rescale values of their own (PET). -------------------------------------------

struct PerSliceRescaleCase {
    const char* name;
    // Both lists need three entries, because the test writes three slices and indexes the lists by
    // slice.
    std::vector<double> slopes;     // one per slice
    std::vector<double> intercepts; // one per slice
};

void PrintTo(const PerSliceRescaleCase& c, std::ostream* os) {
    *os << c.name;
}

// With the slopes 1, 2 and 4 the samples 100 to 111, 112 to 123 and 124 to 135 stand for the real
// values 100 to 111, 224 to 246 and 496 to 540. No single slice's rescale fits all three ranges,
// so the samples must be mapped anew.
const PerSliceRescaleCase kPerSliceRescales[] = {
    {"SlopesOfTheirOwn", {1, 2, 4}, {0, 0, 0}},
    {"InterceptsOfTheirOwn", {1, 1, 1}, {-1000, 0, 1000}},
    {"BothAndFractional", {0.25, 1.5, 0.001}, {10, -3.5, 0}},
};

std::string decimal(double value) {
    std::ostringstream text;
    text.precision(12);
    text << value;
    return text.str();
}

class PerSliceRescale : public testing::TestWithParam<PerSliceRescaleCase> {};

// One map over the whole volume gives every sample its real value, to within half a step of the
// map.
TEST_P(PerSliceRescale, GivesEverySampleItsRealValue) {
    const PerSliceRescaleCase& c = GetParam();
    // Starting at 100 keeps the samples away from zero, where a wrong slope would go unnoticed.
    const DicomFixture volume = rampVolume(4, 3, 3, 100);
    ScratchDirectory dir;
    seriesOrFail(dir.file("series"), volume, [&](size_t k) {
        return std::vector<Element>{{0x0028, 0x1053, "DS", decimal(c.slopes[k])},
                                    {0x0028, 0x1052, "DS", decimal(c.intercepts[k])}};
    });
    ImportRun run;
    importInto(dir.file("series"), &run);
    ASSERT_EQ(run.result, 1) << run.err;
    EXPECT_EQ(run.err, "");
    const VolumeRecord& r = run.record;
    EXPECT_EQ(r.nbitsalloc, 16);
    std::ostringstream mapLine;
    // The slope is formatted by a stream with default settings, so the check also depends on the
    // import printing it with the same number of digits.
    mapLine << "Real value = " << r.slope << " * sample";
    EXPECT_NE(run.out.find(mapLine.str()), std::string::npos) << run.out;
    const uint16_t* samples = reinterpret_cast<const uint16_t*>(r.buffer);
    const size_t perSlice = 4 * 3;
    // The starting values are the opposite ends of the 16-bit range, so the first sample replaces
    // both or equals them.
    int32_t smallest = 65535;
    int32_t largest = 0;
    for (size_t i = 0; i < perSlice * 3; ++i) {
        const size_t k = i / perSlice;
        // For i = 13 with the slopes 1, 2, 4, k is 1 and the real value is (100 + 13) * 2 + 0 =
        // 226. The tolerance adds a thousandth of the value to half a step of the map.
        const double real = (100.0 + double(i)) * c.slopes[k] + c.intercepts[k];
        EXPECT_NEAR(samples[i] * double(r.slope) + double(r.intercept), real,
                    double(r.slope) * 0.5 + 1e-3 * std::fabs(real))
            << "sample " << i;
        smallest = std::min<int32_t>(smallest, samples[i]);
        largest = std::max<int32_t>(largest, samples[i]);
    }
    // The range of the record is that of the mapped samples as stored in the buffer, not that of
    // the real values.
    EXPECT_EQ(r.umin, smallest);
    EXPECT_EQ(r.umax, largest);
}

INSTANTIATE_TEST_SUITE_P(Folders, PerSliceRescale, testing::ValuesIn(kPerSliceRescales),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
