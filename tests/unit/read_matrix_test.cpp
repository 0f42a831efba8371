/*
 * Checks how the renderer turns a registration file, either plain numbers or an ITK transform,
 * into a stored matrix and its inverse, and what it prints on the way. Tests write their input
 * into a ScratchFolder, run readMatrix while both output streams are captured, then compare the
 * return value, the two texts and the matrices reached through the test access class. Plain
 * matrices need nothing but the file, while ITK transforms are composed with the geometry of two
 * volumes, so the ITK fixture hands those to the renderer before each read. A renderer keeps its
 * matrices from one read to the next, and some fixtures rely on this to show what a short or
 * refused file leaves in place.
 */
#include "memory_volume.h"
#include "registration/registrationFile.h"
#include "render_test_access.h"
#include "utf16_text.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using Access = quorRender3DTestAccess;
using Elements = std::array<float, 16>;

namespace {

const Elements kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The echo puts a space after every number, the last of a row included, so the blank before each
// line end belongs to the expected text.
const char* const kIdentityEcho = "Co-register matrix\n"
                                  "1 0 0 0 \n"
                                  "0 1 0 0 \n"
                                  "0 0 1 0 \n"
                                  "0 0 0 1 \n";

// A translation by (10, 20, 30) as written in the file, its echo and, in file order, the
// translation by (-10, -20, -30) that the ray caster must receive.
const char* const kTranslationEcho = "Co-register matrix\n"
                                     "1 0 0 10 \n"
                                     "0 1 0 20 \n"
                                     "0 0 1 30 \n"
                                     "0 0 0 1 \n";
const Elements kTranslation = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
const Elements kTranslationInverse = {1, 0, 0, -10, 0, 1, 0, -20, 0, 0, 1, -30, 0, 0, 0, 1};

const char* const kNotInvertible = "Registration matrix is not invertible!\n";

// The warning for a file at `path`; a table of cases names it "{path}", for the test to fill in.
std::string shortFileWarning(int numbersRead, const std::string& path = "{path}") {
    // With the default argument the text keeps the literal {path}, because a table of cases is
    // built before any scratch folder exists. Tests that know their path already pass it in and
    // get the finished line.
    return "Registration matrix file " + path + " holds only " + std::to_string(numbersRead) +
           " of 16 numbers: the other elements keep the identity's values\n";
}

// A folder of its own for the matrix files of one test, removed with everything in it.
class ScratchFolder {
  public:
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer. On failure path_ stays empty, which is what ready() reports; a test must assert
    // ready() before it writes, or its files would land directly under the root.
    ScratchFolder() {
        std::string pattern = ::testing::TempDir() + "quorlyn_matrix_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    // The files go first, since rmdir removes only an empty folder. A name written twice is listed
    // twice; its second removal fails, and that result is ignored.
    ~ScratchFolder() {
        for (const std::string& file : files_) {
            std::remove(file.c_str());
        }
        rmdir(path_.c_str());
    }
    // A copy would delete the folder and its files when it ended, while the first object still
    // used them.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ready() const { return !path_.empty(); }

    // The stream is a temporary that ends with its statement, so the content is flushed and the
    // file closed before the path is returned to a reader. Writing the same name again replaces
    // the earlier content.
    std::string write(const std::string& name, const std::string& content) {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        files_.push_back(file);
        return file;
    }

    // A named pipe, which the reader can read once, as it reads a shell's process
    // substitution.
    std::string pipe(const std::string& name) {
        // An empty string tells the caller that no pipe was made; it is then not listed for
        // removal either.
        const std::string file = path_ + "/" + name;
        if (mkfifo(file.c_str(), 0600) != 0) {
            return std::string();
        }
        files_.push_back(file);
        return file;
    }

    // A file of `bytes` zero bytes, which take no room on the disk.
    std::string sparse(const std::string& name, size_t bytes) {
        // Going through write() first creates the file and lists it for removal; truncate then
        // extends it to the wanted length, and the added range reads as zeros. An empty string
        // reports failure.
        const std::string file = write(name, "");
        return truncate(file.c_str(), off_t(bytes)) == 0 ? file : std::string();
    }

    // Relies on no test writing a file of this name.
    std::string missing() const { return path_ + "/no_such_matrix.txt"; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

// What one call of readMatrix returned and printed, kept together so that a test can check the
// return value, standard output and standard error after the capture has ended.
struct ReadOutcome {
    bool result = false;
    std::string out;
    std::string err;
};

ReadOutcome readMatrixCapturingOutput(quorRender3D& renderer, const std::string& path) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both captures are ended before returning, because gtest allows one capture per stream at a
    // time and the next call starts new ones. No assertion stands between start and end, so
    // nothing can leave a capture open.
    ReadOutcome outcome;
    outcome.result = renderer.readMatrix(path.c_str());
    outcome.err = ::testing::internal::GetCapturedStderr();
    outcome.out = ::testing::internal::GetCapturedStdout();
    return outcome;
}

// Writes `content` into the pipe at `path` while the renderer reads it.
ReadOutcome readMatrixThroughPipe(quorRender3D& renderer, const std::string& path,
                                  const std::string& content) {
    // Opening a named pipe for writing blocks until someone opens it for reading, so the writer
    // needs a thread of its own while this one runs the reader. The lambda holds references to
    // path and content, and a joinable thread must not be destroyed, hence the join before
    // returning.
    std::thread writer([&] { std::ofstream(path, std::ios::binary) << content; });
    const ReadOutcome outcome = readMatrixCapturingOutput(renderer, path);
    writer.join();
    return outcome;
}

// `expected` row by row, as a matrix file writes the matrix.
void expectElements(const vmath::Matrix4f& actual, const Elements& expected, const char* what) {
    for (int i = 0; i < 16; ++i) {
        // The tolerance is relative, so an expected 0 must be met exactly, while 1e10 may be off
        // by 2e4. A relative bound also keeps tiny elements such as 1e-30 meaningful, which a
        // fixed one would accept as zero.
        const float tolerance = 2e-6f * std::fabs(expected[i]);
        // at() takes the column first and the row second, while i counts row by row: i = 3, the x
        // shift of a translation, is at(3, 0), and i = 12 is at(0, 3). Swapping the two would
        // compare against the transpose.
        EXPECT_NEAR(actual.at(i % 4, i / 4), expected[i], tolerance) << what << " element " << i;
    }
}

// One file content with all that reading it must lead to. The texts are compared whole, so a
// change of wording or spacing in the renderer's output has to be made here too.
struct MatrixFileCase {
    std::string name;
    std::optional<std::string> content; // no content: the path does not exist
    bool result;
    std::string out;
    // May hold {path}, which the test replaces by the real path of the file it wrote.
    std::string err;
    Elements stored;  // m_registration_matrix afterwards, row by row
    Elements inverse; // m_registration_matrix_inv afterwards, row by row
};

// gtest finds this by the argument's type and prints the case's name when a test fails, instead of
// the raw bytes of the struct.
void PrintTo(const MatrixFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadMatrixFile : public ::testing::TestWithParam<MatrixFileCase> {};

TEST_P(ReadMatrixFile, EchoesStoresAndInverts) {
    const MatrixFileCase& c = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(folder.ready());
    const std::string path = c.content ? folder.write("matrix.txt", *c.content) : folder.missing();

    // A new renderer for each case: the expected matrices count on its starting with two
    // identities, which show through wherever a file gives too few numbers or is refused.
    quorRender3D renderer;
    const ReadOutcome outcome = readMatrixCapturingOutput(renderer, path);

    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.out, c.out);
    std::string err = c.err;
    // Only the first {path} is filled in, 6 being the length of that placeholder. Cases whose
    // expected text has none are compared as they stand.
    if (const size_t at = err.find("{path}"); at != std::string::npos)
        err.replace(at, 6, path);
    EXPECT_EQ(outcome.err, err);
    expectElements(Access::registration(renderer), c.stored, "stored");
    expectElements(Access::registrationInverse(renderer), c.inverse, "inverse");
}

// Reading stops at the first word that is no number: in EightNumbersThenAWord the 9 after "rest"
// is never taken, so rows three and four stay the identity's. Its first row means x' = 2x + 1,
// hence x = 0.5x' - 0.5 in the inverse. Numbers past the sixteenth are ignored without a warning.
// The echo has six significant digits, so 123.4567 prints as 123.457 although the stored element
// is checked against the full value. The names become part of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadMatrixFile,
    ::testing::Values(
        MatrixFileCase{"Empty", std::string(), true, kIdentityEcho, shortFileWarning(0), kIdentity,
                       kIdentity},
        MatrixFileCase{"NoNumberAtAll", std::string("identity please\n"), true, kIdentityEcho,
                       shortFileWarning(0), kIdentity, kIdentity},
        MatrixFileCase{"OneLine", std::string("1 0 0 10 0 1 0 20 0 0 1 30 0 0 0 1\n"), true,
                       kTranslationEcho, "", kTranslation, kTranslationInverse},
        MatrixFileCase{"FourLines", std::string("1 0 0 10\n0 1 0 20\n0 0 1 30\n0 0 0 1\n"), true,
                       kTranslationEcho, "", kTranslation, kTranslationInverse},
        MatrixFileCase{"TabsAndWindowsLineEnds",
                       std::string("  1\t0 0\t10\r\n\t0 1 0 20\r\n\r\n0 0 1 30\r\n0 0 0 1"), true,
                       kTranslationEcho, "", kTranslation, kTranslationInverse},
        // As Windows's Notepad saves a text.
        MatrixFileCase{"ByteOrderMarkFirst",
                       std::string("\xEF\xBB\xBF"
                                   "1 0 0 10\n0 1 0 20\n0 0 1 30\n0 0 0 1\n"),
                       true, kTranslationEcho, "", kTranslation, kTranslationInverse},
        MatrixFileCase{"Utf16FromPowerShell",
                       utf16Text("1 0 0 10\r\n0 1 0 20\r\n0 0 1 30\r\n0 0 0 1\r\n"), true,
                       kTranslationEcho, "", kTranslation, kTranslationInverse},
        MatrixFileCase{"TwentyNumbers",
                       std::string("1 0 0 10\n0 1 0 20\n0 0 1 30\n0 0 0 1\n5 6 7 8\n"), true,
                       kTranslationEcho, "", kTranslation, kTranslationInverse},
        MatrixFileCase{"EightNumbersThenAWord",
                       std::string("2 0 0 1\n0 4 0 2\nrest 0 0 9 0\n0 0 0 1\n"),
                       true,
                       "Co-register matrix\n2 0 0 1 \n0 4 0 2 \n0 0 1 0 \n0 0 0 1 \n",
                       shortFileWarning(8),
                       {2, 0, 0, 1, 0, 4, 0, 2, 0, 0, 1, 0, 0, 0, 0, 1},
                       {0.5f, 0, 0, -0.5f, 0, 0.25f, 0, -0.5f, 0, 0, 1, 0, 0, 0, 0, 1}},
        MatrixFileCase{"DefaultFloatEcho",
                       std::string("2.5e6 0 0 0\n0 123.4567 0 0\n0 0 0.5 0\n0 0 0 1\n"),
                       true,
                       "Co-register matrix\n2.5e+06 0 0 0 \n0 123.457 0 0 \n0 0 0.5 0 \n"
                       "0 0 0 1 \n",
                       "",
                       {2.5e6f, 0, 0, 0, 0, 123.4567f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1},
                       {4e-7f, 0, 0, 0, 0, 8.10000591e-3f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
        MatrixFileCase{"SignsExponentsAndBareDecimalPoints",
                       std::string("1e-3 0 0 -1.5E+2\n0 +4 0 .25\n0 0 7. 1.23e-5\n0 0 0 1\n"),
                       true,
                       "Co-register matrix\n0.001 0 0 -150 \n0 4 0 0.25 \n0 0 7 1.23e-05 \n"
                       "0 0 0 1 \n",
                       "",
                       {1e-3f, 0, 0, -150, 0, 4, 0, 0.25f, 0, 0, 7, 1.23e-5f, 0, 0, 0, 1},
                       {1000, 0, 0, 150000, 0, 0.25f, 0, -0.0625f, 0, 0, 0.142857143f,
                        -1.75714286e-6f, 0, 0, 0, 1}},
        // The dependent rows are echoed, but neither matrix takes them.
        MatrixFileCase{"Singular", std::string("1 2 3 4\n2 4 6 8\n0 1 0 1\n1 0 0 1\n"), false,
                       "Co-register matrix\n1 2 3 4 \n2 4 6 8 \n0 1 0 1 \n1 0 0 1 \n",
                       kNotInvertible, kIdentity, kIdentity},
        // Regular, though their determinants (1e40, 6.25e42) leave the range of a float:
        // the inverse is computed in double.
        MatrixFileCase{"DeterminantBeyondFloat",
                       std::string("1e10 0 0 0\n0 1e10 0 0\n0 0 1e10 0\n0 0 0 1e10\n"),
                       true,
                       "Co-register matrix\n1e+10 0 0 0 \n0 1e+10 0 0 \n0 0 1e+10 0 \n"
                       "0 0 0 1e+10 \n",
                       "",
                       {1e10f, 0, 0, 0, 0, 1e10f, 0, 0, 0, 0, 1e10f, 0, 0, 0, 0, 1e10f},
                       {1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-10f}},
        MatrixFileCase{"LargeElementsBesideSmallerOnes",
                       std::string("1e30 0 0 0\n0 2.5e6 0 0\n0 0 2.5e6 0\n0 0 0 1\n"),
                       true,
                       "Co-register matrix\n1e+30 0 0 0 \n0 2.5e+06 0 0 \n0 0 2.5e+06 0 \n"
                       "0 0 0 1 \n",
                       "",
                       {1e30f, 0, 0, 0, 0, 2.5e6f, 0, 0, 0, 0, 2.5e6f, 0, 0, 0, 0, 1},
                       {1e-30f, 0, 0, 0, 0, 4e-7f, 0, 0, 0, 0, 4e-7f, 0, 0, 0, 0, 1}},
        // Nearly singular: its inverse holds elements near 5e41, beyond any float.
        MatrixFileCase{"InverseBeyondFloat",
                       std::string("1e-35 1e-35 0 0\n1e-35 1.0000002e-35 0 0\n0 0 1 0\n"
                                   "0 0 0 1\n"),
                       false,
                       "Co-register matrix\n1e-35 1e-35 0 0 \n1e-35 1e-35 0 0 \n0 0 1 0 \n"
                       "0 0 0 1 \n",
                       "Registration matrix or its inverse does not fit in single precision!\n",
                       kIdentity, kIdentity},
        MatrixFileCase{"MissingPath", std::nullopt, false, "", "Matrix not found!\n", kIdentity,
                       kIdentity}),
    [](const ::testing::TestParamInfo<MatrixFileCase>& info) { return info.param.name; });

// On Linux a folder can be opened for reading and only the read itself fails, so a successful open
// is not enough to tell that there is a matrix. The message expected is the one for a path that
// does not exist.
TEST(ReadMatrixFolder, IsReportedAsMissing) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.ready());
    quorRender3D renderer;
    const ReadOutcome outcome = readMatrixCapturingOutput(renderer, folder.path());
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Matrix not found!\n");
}

TEST(ReadMatrixPipe, GivesTheMatrixAsAFileDoes) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.ready());
    const std::string pipe = folder.pipe("matrix.pipe");
    ASSERT_FALSE(pipe.empty());
    quorRender3D renderer;
    const ReadOutcome outcome =
        readMatrixThroughPipe(renderer, pipe, "1 0 0 10\n0 1 0 20\n0 0 1 30\n0 0 0 1\n");
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.out, kTranslationEcho);
    EXPECT_EQ(outcome.err, "");
    expectElements(Access::registration(renderer), kTranslation, "stored");
    expectElements(Access::registrationInverse(renderer), kTranslationInverse, "inverse");
}

// A source without end, or a file far larger than any registration, is refused once the
// bound is passed instead of filling the memory; a file right at the bound is still read.
TEST(ReadMatrixSize, IsBounded) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.ready());
    // Exactly the bound and one byte more, so that a comparison off by one in either direction
    // fails the test.
    const std::string atBound = folder.sparse("at_bound.txt", kLargestRegistrationFileBytes);
    const std::string beyond = folder.sparse("beyond.txt", kLargestRegistrationFileBytes + 1);
    ASSERT_FALSE(atBound.empty());
    ASSERT_FALSE(beyond.empty());
    const auto refusal = [](const std::string& path) {
        return "Registration file " + path +
               ": it holds more than 16 MiB, more than any matrix or linear transform file "
               "does\n";
    };
    // The device never reports an end and has no useful size to ask for, so the bound has to act
    // during the reading; the second path is an ordinary file whose end lies just past it. Neither
    // may echo a matrix.
    for (const std::string& path : {std::string("/dev/zero"), beyond}) {
        quorRender3D renderer;
        const ReadOutcome outcome = readMatrixCapturingOutput(renderer, path);
        EXPECT_FALSE(outcome.result) << path;
        EXPECT_EQ(outcome.out, "") << path;
        EXPECT_EQ(outcome.err, refusal(path));
    }
    quorRender3D renderer;
    const ReadOutcome outcome = readMatrixCapturingOutput(renderer, atBound);
    // Zero bytes form no number, so the accepted file acts like an empty one: the read succeeds,
    // with a warning that 0 of 16 numbers were found.
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.err, shortFileWarning(0, atBound));
}

// Bytes that open as a byte order mark are kept when zero bytes follow: a binary file's own.
TEST(ReadRegistrationFile, KeepsEveryByteOfABinaryFile) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.ready());
    // The length is given because the text holds a zero byte: built from the pointer alone, the
    // string would end after the first 3 of its 6 bytes, and the test would no longer cover the
    // bytes that follow the mark.
    const std::string bytes("\xEF\xBB\xBF\0\x01\x02", 6);

    const std::optional<std::string> read =
        readRegistrationFile(folder.write("binary.mat", bytes).c_str());

    ASSERT_TRUE(read);
    EXPECT_EQ(*read, bytes);
}

// A second read starts from what the first one left: elements it does not reach keep
// their values, and a failed read changes nothing.
class ReadMatrixAgain : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ready());
        // Leaves the renderer with the translation by (10, 20, 30), which the tests below take as
        // the earlier state. If an assertion fails here, gtest skips the test's body.
        const ReadOutcome first =
            readMatrixCapturingOutput(renderer_, folder_.write("first.txt", "1 0 0 10 0 1 0 20 "
                                                                            "0 0 1 30 0 0 0 1"));
        ASSERT_TRUE(first.result);
    }

    // gtest builds a new fixture object for each test, so neither the files nor the matrices of
    // one test reach another.
    ScratchFolder folder_;
    quorRender3D renderer_;
};

TEST_F(ReadMatrixAgain, ShortFileKeepsTheRemainingElements) {
    // Eight numbers replace the first two rows, so the 10 and 20 of the first file become 0, while
    // its third row 0 0 1 30 stays. The inverse must be computed from this mixture: 0.5 for x and
    // y, and -30 as the z shift.
    const std::string path = folder_.write("short.txt", "2 0 0 0 0 2 0 0");
    const ReadOutcome second = readMatrixCapturingOutput(renderer_, path);
    EXPECT_TRUE(second.result);
    EXPECT_EQ(second.err, shortFileWarning(8, path));
    EXPECT_EQ(second.out, "Co-register matrix\n2 0 0 0 \n0 2 0 0 \n0 0 1 30 \n0 0 0 1 \n");
    expectElements(Access::registration(renderer_),
                   {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 30, 0, 0, 0, 1}, "stored");
    expectElements(Access::registrationInverse(renderer_),
                   {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, -30, 0, 0, 0, 1}, "inverse");
}

TEST_F(ReadMatrixAgain, FailedReadsKeepBothMatrices) {
    // Four zeros replace just the first row. Joined with the three rows kept from the first file
    // they give a matrix with an empty row, which has no inverse, so the read fails after numbers
    // were taken, whereas the missing path fails before.
    const std::string singular = folder_.write("singular.txt", "0 0 0 0");
    for (const std::string& path : {singular, folder_.missing()}) {
        const ReadOutcome again = readMatrixCapturingOutput(renderer_, path);
        EXPECT_FALSE(again.result) << path;
        expectElements(Access::registration(renderer_), kTranslation, "stored");
        expectElements(Access::registrationInverse(renderer_), kTranslationInverse, "inverse");
    }
}

// --- ITK transform files ------------------------------------------------------------------

const char* const kItkIdentity = "#Insight Transform File V1.0\n#Transform 0\n"
                                 "Transform: IdentityTransform_double_3\n";
// Moves a point by 2 mm along x and leaves y and z alone, so that just one element differs from
// the identity's result.
const char* const kItkShift = "#Insight Transform File V1.0\n#Transform 0\n"
                              "Transform: TranslationTransform_double_3_3\n"
                              "Parameters: 2 0 0\nFixedParameters:\n";

// An axial record of 4 samples a side, `spacing` mm apart, its first sample at `first`.
quorlyn_test::MemoryVolume axialRecord(double spacing, const std::array<double, 3>& first,
                                       const std::string& frameuid) {
    const uint16_t dims[3] = {4, 4, 4};
    const double space[3] = {spacing, spacing, spacing};
    // The 64 zeros are the 4 x 4 x 4 samples. Their values do not matter here, as the tests look
    // at the geometry and the Frame of Reference.
    quorlyn_test::MemoryVolume record(dims, 16, std::vector<int>(64, 0), space);
    VolumeRecord& r = *record.get();
    for (int i = 0; i < 3; ++i) {
        r.first[i] = first[size_t(i)];
        for (int j = 0; j < 3; ++j) {
            r.axes[i][j] = i == j ? 1.0 : 0.0;
        }
    }
    // copy() writes no terminating zero and is limited to one less than the field's size, so the
    // last byte of the field is never overwritten, however long the uid is.
    frameuid.copy(r.frameuid, sizeof(r.frameuid) - 1);
    return record;
}

// The reference 1 mm apart from the patient origin, the floating volume 2 mm apart from
// (10, 20, 30): reference index position x lies at x - 0.5 mm, floating index position
// x / 2 + 0.25 - (10, 20, 30) / 2.  The registration matrix is that map's inverse.
class ReadItkTransform : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder_.ready()); }

    // Each call writes the same transform.tfm anew and reads it with the same renderer, so a test
    // that calls this twice compares two contents under one path. Both volumes share a Frame of
    // Reference unless the caller says otherwise.
    ReadOutcome read(const std::string& text, const std::string& referenceFrame = "1.2.3",
                     const std::string& floatingFrame = "1.2.3") {
        return withVolumes(referenceFrame, floatingFrame, [&] {
            return readMatrixCapturingOutput(renderer_, folder_.write("transform.tfm", text));
        });
    }

    ReadOutcome readThroughPipe(const std::string& text) {
        const std::string pipe = folder_.pipe("transform.pipe");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot stand in a function that returns one.
        EXPECT_FALSE(pipe.empty());
        return withVolumes("1.2.3", "1.2.3",
                           [&] { return readMatrixThroughPipe(renderer_, pipe, text); });
    }

    ScratchFolder folder_;
    quorRender3D renderer_;

  private:
    template <typename Read>
    ReadOutcome withVolumes(const std::string& referenceFrame, const std::string& floatingFrame,
                            Read read) {
        // The volumes are locals that end with this call, which is why the reading is passed in as
        // a function and run while they live. They are set before it, since the expected matrix
        // depends on their spacing and first samples.
        quorlyn_test::MemoryVolume reference = axialRecord(1.0, {0, 0, 0}, referenceFrame);
        quorlyn_test::MemoryVolume floating = axialRecord(2.0, {10, 20, 30}, floatingFrame);
        renderer_.setAcquisition(reference.get(), floating.get());
        return read();
    }
};

TEST_F(ReadItkTransform, NamesTheTypeAndEchoesTheRegistrationMatrix) {
    const ReadOutcome outcome = read(kItkIdentity);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.err, "");
    // A sample's centre lies half a step into its index range, so along x the floating position is
    // (x - 0.5 - 10) / 2 + 0.5 = x / 2 - 4.75. The stored matrix is the inverse, 2x + 9.5; y and z
    // follow with 20 and 30 in place of 10.
    EXPECT_EQ(outcome.out, "ITK transform: IdentityTransform_double_3\n"
                           "Co-register matrix\n2 0 0 9.5 \n0 2 0 19.5 \n0 0 2 29.5 \n"
                           "0 0 0 1 \n");
    expectElements(Access::registration(renderer_),
                   {2, 0, 0, 9.5f, 0, 2, 0, 19.5f, 0, 0, 2, 29.5f, 0, 0, 0, 1}, "stored");
    expectElements(Access::registrationInverse(renderer_),
                   {0.5f, 0, 0, -4.75f, 0, 0.5f, 0, -9.75f, 0, 0, 0.5f, -14.75f, 0, 0, 0, 1},
                   "inverse");
}

// A reference point 2 mm further along x is found in the floating volume: one floating
// sample further.
TEST_F(ReadItkTransform, ComposesTheTransformWithBothGrids) {
    const ReadOutcome outcome = read(kItkShift);
    EXPECT_TRUE(outcome.result);
    // The shift is added in mm, between the two grids: (x - 0.5 + 2 - 10) / 2 + 0.5 = x / 2 -
    // 3.75, whose inverse is 2x + 7.5. Applied in the opposite direction it would give -5.75
    // instead.
    EXPECT_EQ(outcome.out, "ITK transform: TranslationTransform_double_3_3\n"
                           "Co-register matrix\n2 0 0 7.5 \n0 2 0 19.5 \n0 0 2 29.5 \n"
                           "0 0 0 1 \n");
    expectElements(Access::registrationInverse(renderer_),
                   {0.5f, 0, 0, -3.75f, 0, 0.5f, 0, -9.75f, 0, 0, 0.5f, -14.75f, 0, 0, 0, 1},
                   "inverse");
}

// A transform read between volumes with the given Frame of Reference uids, where an empty string
// stands for a volume without one.
struct FrameCase {
    const char* name;
    const char* transform;
    std::string referenceFrame;
    std::string floatingFrame;
    bool warned;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FrameOfReference : public ReadItkTransform,
                         public ::testing::WithParamInterface<FrameCase> {};

// The identity relates the volumes only within one Frame of Reference; any other transform
// was found by a registration, which needs none.
TEST_P(FrameOfReference, IsCheckedForTheIdentityAlone) {
    const FrameCase& c = GetParam();
    const ReadOutcome outcome = read(c.transform, c.referenceFrame, c.floatingFrame);
    // A warning does not refuse the file: the transform is used in every case of the table.
    EXPECT_TRUE(outcome.result);
    const std::string path = folder_.path() + "/transform.tfm";
    // An absent uid is printed as "none", so that the message never shows an empty place.
    const auto name = [](const std::string& uid) { return uid.empty() ? "none" : uid; };
    const std::string warning =
        "Warning: " + path +
        " holds the identity, but the volumes do not share a Frame of Reference (reference " +
        name(c.referenceFrame) + ", floating " + name(c.floatingFrame) +
        "): they are placed by their geometry alone\n";
    EXPECT_EQ(outcome.err, c.warned ? warning : "");
}

// Two volumes without a uid are warned about as well: equal empty strings do not count as a shared
// frame. The last case has different frames but a real shift, and must stay silent.
INSTANTIATE_TEST_SUITE_P(
    Uids, FrameOfReference,
    ::testing::Values(FrameCase{"Shared", kItkIdentity, "1.2.3", "1.2.3", false},
                      FrameCase{"Different", kItkIdentity, "1.2.3", "1.2.4", true},
                      FrameCase{"FloatingHasNone", kItkIdentity, "1.2.3", "", true},
                      FrameCase{"NeitherHasOne", kItkIdentity, "", "", true},
                      FrameCase{"RegisteredAcrossFrames", kItkShift, "1.2.3", "1.2.4", false}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(ReadItkTransform, ReadsPastAByteOrderMark) {
    // The unmarked text gives the expected output. The success of the marked read is checked
    // separately, since two failed reads could print equal, empty outputs.
    const ReadOutcome plain = read(kItkShift);
    const ReadOutcome marked = read(std::string("\xEF\xBB\xBF") + kItkShift);
    EXPECT_TRUE(marked.result);
    EXPECT_EQ(marked.err, "");
    EXPECT_EQ(marked.out, plain.out);
}

TEST_F(ReadItkTransform, ReadsAUtf16Text) {
    const ReadOutcome plain = read(kItkShift);
    // The same text in another encoding must give the same type line and the same matrix echo, so
    // the encoding has to be undone before the header is looked for.
    const ReadOutcome encoded = read(utf16Text(kItkShift));
    EXPECT_TRUE(encoded.result);
    EXPECT_EQ(encoded.err, "");
    EXPECT_EQ(encoded.out, plain.out);
}

TEST_F(ReadItkTransform, ComesThroughAPipeAsFromAFile) {
    // The bytes of a pipe are gone once read, so telling an ITK file from plain numbers and
    // parsing it must both work from a single reading.
    const ReadOutcome outcome = readThroughPipe(kItkShift);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "ITK transform: TranslationTransform_double_3_3\n"
                           "Co-register matrix\n2 0 0 7.5 \n0 2 0 19.5 \n0 0 2 29.5 \n"
                           "0 0 0 1 \n");
}

TEST_F(ReadItkTransform, RefusedFileKeepsBothMatrices) {
    // The type alone decides: the text has no parameters, yet the message names the transform's
    // type. Nothing is echoed, not even the type line, and the fresh renderer keeps its
    // identities.
    const ReadOutcome outcome =
        read("#Insight Transform File V1.0\nTransform: BSplineTransform_double_3_3\n");
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Transform file " + folder_.path() +
                               "/transform.tfm: BSplineTransform_double_3_3 is not a linear "
                               "transform, which is all the viewer draws\n");
    expectElements(Access::registration(renderer_), kIdentity, "stored");
    expectElements(Access::registrationInverse(renderer_), kIdentity, "inverse");
}

// A transform that flattens space relates no floating sample to one reference sample.
TEST_F(ReadItkTransform, RefusesASingularTransform) {
    // A factor of 0 along y sends all points of a line along y to one point, so the composed
    // matrix has no inverse. The type is a linear one and is therefore echoed first; the refusal
    // comes when the map is inverted, before any matrix is printed.
    const ReadOutcome outcome = read("#Insight Transform File V1.0\n"
                                     "Transform: ScaleTransform_double_3_3\n"
                                     "Parameters: 1 0 1\nFixedParameters: 0 0 0\n");
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "ITK transform: ScaleTransform_double_3_3\n");
    EXPECT_EQ(outcome.err, "Transform file " + folder_.path() +
                               "/transform.tfm: the transform and the volumes' geometry relate "
                               "no sample of one volume to a single sample of the other\n");
    expectElements(Access::registrationInverse(renderer_), kIdentity, "inverse");
}

} // namespace
