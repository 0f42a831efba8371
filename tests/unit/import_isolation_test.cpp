// The import's child process: good files come back exactly as an import in this process gives
// them, a child that dies is reported with the failure line of its step, and nothing of a child
// outlives its import.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/importIsolation.h"
#include "dicom_fixture.h"
#include "import_run.h"
#include "process_leftovers.h"
#include "record_fingerprint.h"

using child_process::Code;
using child_process::Context;
using child_process::Running;
using quorlyn_fixture::DicomFixture;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_test::countDescriptors;
using quorlyn_test::countSharedMappings;
using quorlyn_test::hasChildLeft;
using quorlyn_test::importInto;
using quorlyn_test::ImportRun;

namespace {

const std::string kScannerDicom = QUORLYN_SCANNER_DICOM_DIR;

// Every field of the record but the buffer's address, exactly, and a hash of the samples.
std::string everyField(const VolumeRecord& r) {
    char text[1024];
    // The %a conversions write floating values as exact hexadecimal, so two records that differ in
    // the last bit, or only in the sign of a zero, give different strings. Rounded decimals would
    // hide that.
    std::snprintf(text, sizeof text,
                  "dims %u %u %u space %a %a %a origin %a %a %a dircos %a %a %a %a %a %a %a %a %a "
                  "samples %u alloc %u stored %u high %u slope %a intercept %a length %u range "
                  "%d %d",
                  r.dims[0], r.dims[1], r.dims[2], r.space[0], r.space[1], r.space[2], r.origin[0],
                  r.origin[1], r.origin[2], r.dircos[0][0], r.dircos[0][1], r.dircos[0][2],
                  r.dircos[1][0], r.dircos[1][1], r.dircos[1][2], r.dircos[2][0], r.dircos[2][1],
                  r.dircos[2][2], r.samples, r.nbitsalloc, r.nbitsstored, r.nhighbit, r.slope,
                  r.intercept, r.length, r.umin, r.umax);
    // A record without a buffer gets hash 0 and crc32 is not called on it, so the records of two
    // refused imports can still be compared.
    const uint32_t crc = r.buffer == nullptr ? 0 : quorlyn_test::crc32(r.buffer, r.length);
    return std::string(text) + " crc " + std::to_string(crc);
}

// The input is made by a function rather than stored as a path, because a fixture can only be
// written once the running test has its scratch directory. The name ends up in the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct GoodFile {
    const char* name;
    std::function<std::string(const ScratchDirectory&)> input;
};

// GoogleTest finds this by argument lookup and prints the name where it would otherwise dump the
// object's bytes.
void PrintTo(const GoodFile& f, std::ostream* os) {
    *os << f.name;
}

std::function<std::string(const ScratchDirectory&)> shared(const char* file) {
    return [file](const ScratchDirectory&) { return kScannerDicom + "/" + file; };
}

// Gives a function that writes a 7 x 5 x 3 volume with 12 of 16 bits stored. A change that alters
// the sample size or the frame count must also resize the pixel bytes, which start at 7 * 5 * 3 *
// 2 = 210.
std::function<std::string(const ScratchDirectory&)>
fixture(std::function<void(DicomFixture&)> change) {
    return [change](const ScratchDirectory& dir) {
        DicomFixture f;
        f.columns = 7;
        f.rows = 5;
        f.frames = 3;
        f.bitsStored = 12;
        f.highBit = 11;
        f.pixelBytes.resize(7 * 5 * 3 * 2);
        // The factor 29 is odd, so the values repeat only after 256 bytes and all 210 differ: a
        // byte that is lost or moved shows in the hash. Byte 9, for example, is 264 cut to 8.
        for (size_t i = 0; i < f.pixelBytes.size(); ++i)
            f.pixelBytes[i] = static_cast<uint8_t>(i * 29 + 3);
        // Runs after the defaults are set and before the file is written, so a case states only
        // what differs.
        change(f);
        const std::string path = dir.file("volume.dcm");
        EXPECT_TRUE(quorlyn_fixture::writeDicom(path, f));
        return path;
    };
}

const GoodFile kGoodFiles[] = {
    {"EmriSmall", shared("emri_small.dcm")},
    {"EmriSmallBigEndian", shared("emri_small_big_endian.dcm")},
    {"EmriSmallRle", shared("emri_small_rle.dcm")},
    {"EmriSmallJpeg2000", shared("emri_small_jpeg2000_lossless.dcm")},
    {"EmriSmallJpegLs", shared("emri_small_jpegls_lossless.dcm")},
    {"EnhancedMr6", shared("enhanced_mr_64x64x6.dcm")},
    {"EnhancedMr64", shared("enhanced_mr_64x64x64.dcm")},
    {"SagittalPermuted", fixture([](DicomFixture& f) {
         // Rows run along +y and columns along -z, so the slices are stacked along x and the axes
         // of the grid are not those of the patient.
         const double directions[6] = {0, 1, 0, 0, 0, -1};
         std::copy(directions, directions + 6, f.directions);
     })},
    {"Signed8", fixture([](DicomFixture& f) {
         f.bitsAllocated = f.bitsStored = 8;
         f.highBit = 7;
         f.pixelRepresentation = 1;
         f.pixelBytes.resize(7 * 5 * 3);
     })},
    {"SingleFrame", fixture([](DicomFixture& f) {
         f.frames = 0;
         f.pixelBytes.resize(7 * 5 * 2);
     })},
    {"OddPixelDataLength", fixture([](DicomFixture& f) { f.pixelBytes.push_back(0x5a); })},
    {"UnsupportedColour", fixture([](DicomFixture& f) {
         f.samplesPerPixel = 3;
         f.photometric = "RGB";
         f.bitsAllocated = f.bitsStored = 8;
         f.highBit = 7;
         f.pixelBytes.resize(7 * 5 * 3 * 3);
     })},
    {"NoSeriesInstanceUid", fixture([](DicomFixture& f) { f.withSeriesInstanceUid = false; })},
};

ImportIsolation inThisProcess() {
    ImportIsolation isolation;
    isolation.inThisProcess = true;
    return isolation;
}

class InChildAndInThisProcess : public testing::TestWithParam<GoodFile> {};

// The two runs are compared with each other, not with a fixed result, so a file that the import
// refuses also fits here: it must be refused with the same messages. Both runs read the same path,
// since a message may name it.
TEST_P(InChildAndInThisProcess, GiveTheSameConsoleAndRecord) {
    ScratchDirectory dir;
    const std::string path = GetParam().input(dir);
    ImportRun here;
    importInto(path, &here, inThisProcess());
    ImportRun child;
    importInto(path, &child);
    EXPECT_EQ(child.result, here.result);
    EXPECT_EQ(child.out, here.out);
    EXPECT_EQ(child.err, here.err);
    EXPECT_EQ(everyField(child.record), everyField(here.record));
}

INSTANTIATE_TEST_SUITE_P(Files, InChildAndInThisProcess, testing::ValuesIn(kGoodFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A job of the import that ends as body says, run as the import runs its parse and conversion.
struct StepCase {
    const char* name;
    std::function<void(Context&)> body;
    // An empty text also marks the case whose job finishes; the test derives the expected ending
    // and result from it.
    std::string err; // "{path}" stands for the file's name
    bool diedInOwnCode;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

// Replaces the first placeholder only, whose length is the 6 below: "Failed to read: {path}"
// becomes "Failed to read: volume.dcm". Text without a placeholder comes back unchanged.
std::string withPath(std::string text, const std::string& path) {
    const size_t at = text.find("{path}");
    if (at != std::string::npos)
        text.replace(at, 6, path);
    return text;
}

// Shared by all tests that watch for deaths, so each must start from 0. The count has to be made
// in the test's own process, as an increment in a child would be lost with it.
int ownCodeDeaths = 0;

void countOwnCodeDeath(const std::string&, int) {
    ++ownCodeDeaths;
}

// The step decides which failure line is printed and the code mark whether the death counts as the
// import's own. Both must be set before the abort, which runs no destructors, so the mark is still
// in place when the child dies.
[[noreturn]] void abortIn(Context& context, ImportStep step, Code code) {
    enterStep(context, step);
    const Running running(context, code);
    std::abort();
}

const StepCase kSteps[] = {
    {"Finishes", [](Context&) {}, "", false},
    {"LibraryDiesInTheParse", [](Context& c) { abortIn(c, ImportStep::Parse, Code::Library); },
     "Failed to read: {path}\n", false},
    {"LibraryDiesInTheImageReader",
     [](Context& c) { abortIn(c, ImportStep::ReadImage, Code::Library); },
     "Could not read image from: {path}\n", false},
    {"OwnCodeDiesInTheImageReader",
     [](Context& c) { abortIn(c, ImportStep::ReadImage, Code::Own); },
     "Could not read image from: {path}\n", true},
    {"LibraryHangs",
     [](Context& context) {
         enterStep(context, ImportStep::ReadImage);
         const Running library(context, Code::Library);
         // pause returns after a handled signal, hence the loop: only the time limit ends this
         // child.
         for (;;)
             pause();
     },
     "Could not read image from: {path}\n", false},
    {"LibraryWritesToStandardErrorBeforeDying",
     [](Context& context) {
         enterStep(context, ImportStep::ReadImage);
         const Running library(context, Code::Library);
         // The expected text holds the failure line alone, so this case also checks that what a
         // dying child writes to standard error does not reach the user.
         std::fputs("library: Assertion failed\n", stderr);
         std::abort();
     },
     "Could not read image from: {path}\n", false},
};

// Counts the children that die in the import's own code, as the fuzzing harness watches them,
// giving those that hang timeLimitSeconds.
template <typename Param, int timeLimitSeconds>
class CountingOwnCodeDeaths : public testing::TestWithParam<Param> {
  protected:
    void SetUp() override { ownCodeDeaths = 0; }

    static ImportIsolation watched() {
        ImportIsolation isolation;
        isolation.diedInOwnCode = countOwnCodeDeath;
        isolation.timeLimitSeconds = timeLimitSeconds;
        return isolation;
    }
};

using IsolatedImportStep = CountingOwnCodeDeaths<StepCase, 2>;

// The job sets result only after its body returns. A 1 seen here therefore shows that the child's
// value was brought back, and a 0 that the child died first.
TEST_P(IsolatedImportStep, ThatDiesPrintsTheFailureLineOfItsStep) {
    const StepCase& c = GetParam();
    int result = 0;
    testing::internal::CaptureStderr();
    const child_process::Outcome outcome = runIsolated(
        watched(), "volume.dcm",
        [&](Context& context) {
            c.body(context);
            result = 1;
        },
        &result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), withPath(c.err, "volume.dcm"));
    EXPECT_EQ(outcome.ending == child_process::Ending::Finished, c.err.empty());
    EXPECT_EQ(result, c.err.empty() ? 1 : 0);
    EXPECT_EQ(ownCodeDeaths, c.diedInOwnCode ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, IsolatedImportStep, testing::ValuesIn(kSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// Inputs on which fuzzing found a fault of the import's own code, kept in tests/data/fuzz.
std::vector<std::string> fuzzRegressions() {
    std::vector<std::string> files;
    const std::string folder = std::string(QUORLYN_SOURCE_DIR) + "/tests/data/fuzz";
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened gives a null entry at once and so an empty list, without a
    // call of readdir on null.
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dcm") == 0)
            files.push_back(folder + "/" + name);
    }
    if (dir != nullptr)
        closedir(dir);
    // readdir promises no order; sorting keeps the order of the tests the same on each machine.
    std::sort(files.begin(), files.end());
    return files;
}

// One of them makes the library's external JPEG decoder loop forever: five seconds are plenty
// for the others.
using FuzzRegression = CountingOwnCodeDeaths<std::string, 5>;

// The library may die or hang on these inputs, but the import's own code may not. An accepted file
// must have a buffer large enough for its samples, and a refused one must leave a message.
TEST_P(FuzzRegression, EndsWithoutAFaultOfTheImport) {
    ImportRun run;
    importInto(GetParam(), &run, watched());
    EXPECT_EQ(ownCodeDeaths, 0) << run.err;
    if (run.result == 1)
        EXPECT_LE(quorlyn_test::sampleBytes(run.record), run.record.length);
    else
        EXPECT_NE(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, testing::ValuesIn(fuzzRegressions()),
                         [](const auto& info) {
                             const std::string& path = info.param;
                             const size_t name = path.rfind('/') + 1;
                             // Drops the folder and the four characters of ".dcm": "/d/fuzz/a.dcm"
                             // has 13 characters and its name starts at 8, which leaves 13 - 8 - 4
                             // = 1, "a". The stems must be valid test names.
                             return path.substr(name, path.size() - name - 4);
                         });

// The five inputs end in different ways: samples read raw, samples decoded, a file cut short, a
// directory and a path with no file.
TEST(ImportChildren, LeaveNoDescriptorMappingOrZombieBehind) {
    ScratchDirectory dir;
    const std::string raw = kScannerDicom + "/emri_small.dcm";
    const std::string decoded = kScannerDicom + "/emri_small_rle.dcm";
    const std::string crashing = dir.file("crashing.dcm");
    {
        std::ifstream in(kScannerDicom + "/enhanced_mr_64x64x6.dcm", std::ios::binary);
        std::string head(200, '\0');
        in.read(&head[0], 200);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is imported and its descriptor is not in the counts below.
        std::ofstream(crashing, std::ios::binary) << head;
    }
    const int descriptors = countDescriptors();
    const int mappings = countSharedMappings();
    for (const std::string& path : {raw, decoded, crashing, dir.path(), dir.file("absent.dcm")}) {
        // Declared inside the loop so that no record is still alive when the counts are taken
        // again.
        ImportRun run;
        importInto(path, &run);
    }
    EXPECT_EQ(countDescriptors(), descriptors);
    EXPECT_EQ(countSharedMappings(), mappings);
    EXPECT_FALSE(hasChildLeft());
}

class ImportedSamples : public testing::TestWithParam<const char*> {};

// An overrun of the samples stops at the page after them instead of reading other data, whether
// they were read here from the file or decoded in the child.
TEST_P(ImportedSamples, AreFollowedByAPageThatFaults) {
    ImportRun run;
    importInto(kScannerDicom + "/" + GetParam(), &run);
    ASSERT_EQ(run.result, 1);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the length up to whole pages. With pages of 4096 bytes, the 81920 bytes of these
    // files fill exactly 20, so the first byte past the samples is the one read below.
    const size_t pages = (run.record.length + page - 1) / page * page;
    // volatile keeps the compiler from dropping a read whose value is not used.
    const volatile char* samples = run.record.buffer;
    // The read happens in a child that GoogleTest starts, so the fault does not end the test
    // program; the empty pattern accepts whatever the child prints.
    EXPECT_DEATH((void)samples[pages], "");
}

INSTANTIATE_TEST_SUITE_P(RawAndDecoded, ImportedSamples,
                         testing::Values("emri_small.dcm", "emri_small_rle.dcm"),
                         [](const auto& info) {
                             // The index follows the order of the values above, so the raw file
                             // must stay first.
                             return std::string(info.index == 0 ? "Raw" : "Decoded");
                         });

} // namespace
