#include "render_test_access.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

using Access = quorRender3DTestAccess;
using Elements = std::array<float, 16>;

namespace {

const Elements kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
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

std::string shortFileWarning(int numbersRead) {
    return "Registration matrix file holds only " + std::to_string(numbersRead) +
           " of 16 numbers: the other elements keep the identity's values\n";
}

// A folder of its own for the matrix files of one test, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = ::testing::TempDir() + "quorlyn_matrix_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        for (const std::string& file : files_) {
            std::remove(file.c_str());
        }
        rmdir(path_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ready() const { return !path_.empty(); }

    std::string write(const std::string& name, const std::string& content) {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        files_.push_back(file);
        return file;
    }

    std::string missing() const { return path_ + "/no_such_matrix.txt"; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

struct ReadOutcome {
    bool result = false;
    std::string out;
    std::string err;
};

ReadOutcome readMatrixCapturingOutput(quorRender3D& renderer, const std::string& path) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ReadOutcome outcome;
    outcome.result = renderer.readMatrix(path.c_str());
    outcome.err = ::testing::internal::GetCapturedStderr();
    outcome.out = ::testing::internal::GetCapturedStdout();
    return outcome;
}

void expectElements(const vmath::Matrix4f& actual, const Elements& expected, const char* what) {
    for (int i = 0; i < 16; ++i) {
        const float tolerance = 2e-6f * std::fabs(expected[i]);
        EXPECT_NEAR(actual.data[i], expected[i], tolerance) << what << " element " << i;
    }
}

struct MatrixFileCase {
    std::string name;
    std::optional<std::string> content; // no content: the path does not exist
    bool result;
    std::string out;
    std::string err;
    Elements stored;  // m_registration_matrix afterwards, in storage order
    Elements inverse; // m_registration_matrix_inv afterwards, in storage order
};

void PrintTo(const MatrixFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadMatrixFile : public ::testing::TestWithParam<MatrixFileCase> {};

TEST_P(ReadMatrixFile, EchoesStoresAndInverts) {
    const MatrixFileCase& c = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(folder.ready());
    const std::string path = c.content ? folder.write("matrix.txt", *c.content) : folder.missing();

    quorRender3D renderer;
    const ReadOutcome outcome = readMatrixCapturingOutput(renderer, path);

    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    expectElements(Access::registration(renderer), c.stored, "stored");
    expectElements(Access::registrationInverse(renderer), c.inverse, "inverse");
}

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
        // Regular on paper, but its determinant (1e40) overflows a float, which would turn
        // the inverse into zeros.
        MatrixFileCase{"DeterminantOverflows",
                       std::string("1e10 0 0 0\n0 1e10 0 0\n0 0 1e10 0\n0 0 0 1e10\n"), false,
                       "Co-register matrix\n1e+10 0 0 0 \n0 1e+10 0 0 \n0 0 1e+10 0 \n"
                       "0 0 0 1e+10 \n",
                       kNotInvertible, kIdentity, kIdentity},
        MatrixFileCase{"MissingPath", std::nullopt, false, "", "Matrix not found!\n", kIdentity,
                       kIdentity}),
    [](const ::testing::TestParamInfo<MatrixFileCase>& info) { return info.param.name; });

TEST(ReadMatrixFolder, IsReportedAsMissing) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.ready());
    quorRender3D renderer;
    const ReadOutcome outcome = readMatrixCapturingOutput(renderer, folder.path());
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Matrix not found!\n");
}

// A second read starts from what the first one left: elements it does not reach keep
// their values, and a failed read changes nothing.
class ReadMatrixAgain : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ready());
        const ReadOutcome first =
            readMatrixCapturingOutput(renderer_, folder_.write("first.txt", "1 0 0 10 0 1 0 20 "
                                                                            "0 0 1 30 0 0 0 1"));
        ASSERT_TRUE(first.result);
    }

    ScratchFolder folder_;
    quorRender3D renderer_;
};

TEST_F(ReadMatrixAgain, ShortFileKeepsTheRemainingElements) {
    const ReadOutcome second =
        readMatrixCapturingOutput(renderer_, folder_.write("short.txt", "2 0 0 0 0 2 0 0"));
    EXPECT_TRUE(second.result);
    EXPECT_EQ(second.err, shortFileWarning(8));
    EXPECT_EQ(second.out, "Co-register matrix\n2 0 0 0 \n0 2 0 0 \n0 0 1 30 \n0 0 0 1 \n");
    expectElements(Access::registration(renderer_),
                   {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 30, 0, 0, 0, 1}, "stored");
    expectElements(Access::registrationInverse(renderer_),
                   {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, -30, 0, 0, 0, 1}, "inverse");
}

TEST_F(ReadMatrixAgain, FailedReadsKeepBothMatrices) {
    const std::string singular = folder_.write("singular.txt", "0 0 0 0");
    for (const std::string& path : {singular, folder_.missing()}) {
        const ReadOutcome again = readMatrixCapturingOutput(renderer_, path);
        EXPECT_FALSE(again.result) << path;
        expectElements(Access::registration(renderer_), kTranslation, "stored");
        expectElements(Access::registrationInverse(renderer_), kTranslationInverse, "inverse");
    }
}

} // namespace
