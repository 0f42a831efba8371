// The import's child process: good files come back exactly as an import in this process gives
// them, a child that dies is reported with the failure line of its step, the samples come back
// without copying, and nothing of a child outlives its import.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "dicom_fixture.h"
#include "importChild.h"
#include "import_run.h"
#include "record_fingerprint.h"

using import_child::Code;
using import_child::Running;
using import_child::Step;
using quorlyn_fixture::DicomFixture;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_test::importInto;
using quorlyn_test::ImportRun;

namespace {

const std::string kSharedDicom = QUORLYN_SHARED_DICOM_DIR;

// Every field of the record but the buffer's address, exactly, and a hash of the samples.
std::string everyField(const Import::ImgFormat& r) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "dims %u %u %u space %a %a %a origin %a %a %a dircos %a %a %a %a %a %a %a %a %a "
                  "samples %u alloc %u stored %u high %u slope %a intercept %a length %u range "
                  "%d %d",
                  r.dims[0], r.dims[1], r.dims[2], r.space[0], r.space[1], r.space[2], r.origin[0],
                  r.origin[1], r.origin[2], r.dircos[0][0], r.dircos[0][1], r.dircos[0][2],
                  r.dircos[1][0], r.dircos[1][1], r.dircos[1][2], r.dircos[2][0], r.dircos[2][1],
                  r.dircos[2][2], r.samples, r.nbitsalloc, r.nbitsstored, r.nhighbit, r.slope,
                  r.intercept, r.length, r.umin, r.umax);
    const uint32_t crc = r.buffer == nullptr ? 0 : quorlyn_test::crc32(r.buffer, r.length);
    return std::string(text) + " crc " + std::to_string(crc);
}

struct GoodFile {
    const char* name;
    std::function<std::string(const ScratchDirectory&)> input;
};

void PrintTo(const GoodFile& f, std::ostream* os) {
    *os << f.name;
}

std::function<std::string(const ScratchDirectory&)> shared(const char* file) {
    return [file](const ScratchDirectory&) { return kSharedDicom + "/" + file; };
}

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
        for (size_t i = 0; i < f.pixelBytes.size(); ++i)
            f.pixelBytes[i] = static_cast<uint8_t>(i * 29 + 3);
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

class InChildAndInThisProcess : public testing::TestWithParam<GoodFile> {
  protected:
    void TearDown() override { import_child::runInThisProcess(false); }
};

TEST_P(InChildAndInThisProcess, GiveTheSameConsoleAndRecord) {
    ScratchDirectory dir;
    const std::string path = GetParam().input(dir);
    ImportRun here;
    import_child::runInThisProcess(true);
    importInto(path, &here);
    import_child::runInThisProcess(false);
    ImportRun child;
    importInto(path, &child);
    EXPECT_EQ(child.result, here.result);
    EXPECT_EQ(child.out, here.out);
    EXPECT_EQ(child.err, here.err);
    EXPECT_EQ(everyField(child.record), everyField(here.record));
}

INSTANTIATE_TEST_SUITE_P(Files, InChildAndInThisProcess, testing::ValuesIn(kGoodFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A child that runs body, as the import's parse and conversion run in one.
struct ChildCase {
    const char* name;
    std::function<int(Import::ImgFormat*)> body;
    int result;
    std::string err; // "{path}" stands for the file's name
    bool diedInOwnCode;
};

void PrintTo(const ChildCase& c, std::ostream* os) {
    *os << c.name;
}

int ownCodeDeaths = 0;

void countOwnCodeDeath(const std::string&, int) {
    ++ownCodeDeaths;
}

// 3 x 2 x 1 samples of 16 bits, 0 to 5.
const char kWords[] = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0};

void describeWords(Import::ImgFormat* r) {
    r->dims[0] = 3;
    r->dims[1] = 2;
    r->dims[2] = 1;
    r->nbitsalloc = 16;
    r->length = sizeof kWords;
    r->umin = 0;
    r->umax = 5;
}

int wholeSamples(Import::ImgFormat* r) {
    describeWords(r);
    r->buffer = import_child::newSampleBuffer(sizeof kWords);
    if (r->buffer != nullptr)
        std::memcpy(r->buffer, kWords, sizeof kWords);
    return r->buffer != nullptr ? 1 : 0;
}

[[noreturn]] void abortIn(Step step, Code code) {
    import_child::enter(step);
    const Running running(code);
    std::abort();
}

[[noreturn]] void hangIn(Step step, Code code) {
    import_child::enter(step);
    const Running running(code);
    for (;;)
        pause();
}

// The pipe on which a program that the child started tells its process id.
int startedPrograms[2] = {-1, -1};

// As the library runs an external decoder: a program that never ends, waited for.
[[noreturn]] void hangInAProgram() {
    import_child::enter(Step::ReadImage);
    const Running library(Code::Library);
    const pid_t program = fork();
    if (program == 0) {
        const pid_t self = getpid();
        if (write(startedPrograms[1], &self, sizeof self) == sizeof self)
            execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status;
    waitpid(program, &status, 0);
    _exit(0);
}

// What the import runs in the child; it leaves no raw samples in the file.
import_child::ParseAndConvert recordOnly(const std::function<int(Import::ImgFormat*)>& body) {
    return [body](Import::ImgFormat* r, import_child::RawSamples*) { return body(r); };
}

const ChildCase kChildCases[] = {
    {"SamplesWrittenWhole", wholeSamples, 1, "", false},
    {"FailureItReports", [](Import::ImgFormat*) { return 0; }, 0, "", false},
    {"LibraryAbortsInTheParse",
     [](Import::ImgFormat*) -> int { abortIn(Step::Parse, Code::Library); }, 0,
     "Failed to read: {path}\n", false},
    {"LibraryAbortsInTheImageReader",
     [](Import::ImgFormat*) -> int { abortIn(Step::ReadImage, Code::Library); }, 0,
     "Could not read image from: {path}\n", false},
    {"OwnCodeAbortsInTheImageReader",
     [](Import::ImgFormat*) -> int { abortIn(Step::ReadImage, Code::Own); }, 0,
     "Could not read image from: {path}\n", true},
    {"LibraryEndsTheProcessQuietly",
     [](Import::ImgFormat*) -> int {
         const Running library(Code::Library);
         _exit(0);
     },
     0, "Failed to read: {path}\n", false},
    {"LibraryHangs", [](Import::ImgFormat*) -> int { hangIn(Step::ReadImage, Code::Library); }, 0,
     "Could not read image from: {path}\n", false},
    {"OwnCodeHangs", [](Import::ImgFormat*) -> int { hangIn(Step::Parse, Code::Own); }, 0,
     "Failed to read: {path}\n", true},
    {"LibraryWritesToStandardErrorBeforeDying",
     [](Import::ImgFormat*) -> int {
         import_child::enter(Step::ReadImage);
         const Running library(Code::Library);
         std::fputs("library: Assertion failed\n", stderr);
         std::abort();
     },
     0, "Could not read image from: {path}\n", false},
};

// Counts the children that die in the import's own code, as the fuzzing harness watches them.
template <typename Param> class CountingOwnCodeDeaths : public testing::TestWithParam<Param> {
  protected:
    void SetUp() override { watch(0); }
    void TearDown() override { import_child::setHooks(import_child::Hooks()); }

    void watch(int timeLimitSeconds) {
        import_child::Hooks hooks;
        hooks.diedInOwnCode = countOwnCodeDeath;
        hooks.timeLimitSeconds = timeLimitSeconds;
        import_child::setHooks(hooks);
        ownCodeDeaths = 0;
    }
};

// Children that hang are given two seconds.
class ImportChild : public CountingOwnCodeDeaths<ChildCase> {
  protected:
    void SetUp() override { watch(2); }
};

TEST_P(ImportChild, BringsBackTheRecordOrReportsTheStepThatDied) {
    const ChildCase& c = GetParam();
    Import::ImgFormat record{};
    testing::internal::CaptureStderr();
    import_child::RawSamples raw;
    const int result = import_child::run("volume.dcm", &record, &raw, recordOnly(c.body));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    std::string expected = c.err;
    if (expected.find("{path}") != std::string::npos)
        expected.replace(expected.find("{path}"), 6, "volume.dcm");
    EXPECT_EQ(err, expected);
    EXPECT_EQ(ownCodeDeaths, c.diedInOwnCode ? 1 : 0);
    if (c.result == 1) {
        ASSERT_NE(record.buffer, nullptr);
        EXPECT_EQ(record.length, sizeof kWords);
        EXPECT_EQ(std::memcmp(record.buffer, kWords, sizeof kWords), 0);
        EXPECT_EQ(record.umax, 5);
    }
    ReleaseSampleBuffer(&record);
}

INSTANTIATE_TEST_SUITE_P(Children, ImportChild, testing::ValuesIn(kChildCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImportChildren, BringBackWhereTheRawSamplesLie) {
    Import::ImgFormat record{};
    import_child::RawSamples raw;
    const int result = import_child::run("volume.dcm", &record, &raw,
                                         [](Import::ImgFormat* r, import_child::RawSamples* s) {
                                             describeWords(r);
                                             *s = {true, 4321, 13, 12, gdcm::PixelFormat::INT16};
                                             return 1;
                                         });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(record.dims[0], 3);
    EXPECT_TRUE(raw.inFile);
    EXPECT_EQ(raw.offset, 4321u);
    EXPECT_EQ(raw.length, 13u);
    EXPECT_EQ(raw.expected, 12u);
    EXPECT_EQ(raw.stype, gdcm::PixelFormat::INT16);
}

// Inputs on which fuzzing found a fault of the import's own code, kept in tests/data/fuzz.
std::vector<std::string> fuzzRegressions() {
    std::vector<std::string> files;
    const std::string folder = std::string(QUORLYN_SOURCE_DIR) + "/tests/data/fuzz";
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dcm") == 0)
            files.push_back(folder + "/" + name);
    }
    if (dir != nullptr)
        closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// One of them makes the library's external JPEG decoder loop forever: five seconds are plenty
// for the others.
class FuzzRegression : public CountingOwnCodeDeaths<std::string> {
  protected:
    void SetUp() override { watch(5); }
};

TEST_P(FuzzRegression, EndsWithoutAFaultOfTheImport) {
    ImportRun run;
    importInto(GetParam(), &run);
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
                             return path.substr(name, path.size() - name - 4);
                         });

char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name == std::string::npos || name + 2 >= line.size() ? 'X' : line[name + 2];
}

TEST_F(ImportChild, ThatHangsGoesWithTheProgramsItStarted) {
    ASSERT_EQ(pipe(startedPrograms), 0);
    Import::ImgFormat record{};
    testing::internal::CaptureStderr();
    import_child::RawSamples raw;
    const int result =
        import_child::run("volume.dcm", &record, &raw,
                          recordOnly([](Import::ImgFormat*) -> int { hangInAProgram(); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not read image from: volume.dcm\n");
    EXPECT_EQ(result, 0);
    pid_t program = 0;
    close(startedPrograms[1]);
    ASSERT_EQ(read(startedPrograms[0], &program, sizeof program), sizeof program);
    close(startedPrograms[0]);
    // Killed, and at most waiting for its new parent to collect it.
    for (int i = 0; i < 100 && processState(program) != 'Z' && processState(program) != 'X'; ++i)
        usleep(10000);
    EXPECT_TRUE(processState(program) == 'Z' || processState(program) == 'X')
        << processState(program);
}

int countDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr)
        ++count;
    if (dir != nullptr)
        closedir(dir);
    return count;
}

// Mappings of the sample files and of the shared progress records.
int countSharedMappings() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("quorlyn-samples") != std::string::npos ||
            line.find("/dev/zero") != std::string::npos)
            ++count;
    return count;
}

TEST(ImportChildren, LeaveNoDescriptorMappingOrZombieBehind) {
    ScratchDirectory dir;
    const std::string good = kSharedDicom + "/emri_small.dcm";
    const std::string crashing = dir.file("crashing.dcm");
    {
        std::ifstream in(kSharedDicom + "/enhanced_mr_64x64x6.dcm", std::ios::binary);
        std::string head(200, '\0');
        in.read(&head[0], 200);
        std::ofstream(crashing, std::ios::binary) << head;
    }
    const int descriptors = countDescriptors();
    const int mappings = countSharedMappings();
    for (const std::string& path : {good, crashing, dir.path(), dir.file("absent.dcm")}) {
        ImportRun run;
        importInto(path, &run);
    }
    EXPECT_EQ(countDescriptors(), descriptors);
    EXPECT_EQ(countSharedMappings(), mappings);
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// An overrun of the samples stops at the page after them instead of reading other data.
TEST(ImportedSamples, AreFollowedByAPageThatFaults) {
    ImportRun run;
    importInto(kSharedDicom + "/emri_small.dcm", &run);
    ASSERT_EQ(run.result, 1);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (run.record.length + page - 1) / page * page;
    const volatile char* samples = run.record.buffer;
    EXPECT_DEATH((void)samples[pages], "");
}

} // namespace
