// The one call that reads a registration file: its format told once from the file's bytes by one
// format alone, and the same map of sample index positions from every file that holds the
// registration of the bundled phantom pair, whether read from the file or from a pipe.

#include "import_run.h"
#include "patient_phantom.h"
#include "registration/registration.h"
#include "registration/registrationFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using quorlyn_test::ImportRun;
using Matrix4d = vmath::Matrix4<double>;
using Point = std::array<double, 3>;

const std::string kSamples = std::string(QUORLYN_SOURCE_DIR) + "/data/samples/";
const char* const kSixteenNumbers = "sixteen numbers";
// Single precision, which the ray caster takes the map in, holds an index position of a hundred
// samples to about 1e-5, and an element of the map to a few parts in 1e7.  DICOM's decimal
// strings hold the same map to about 1e-9.
const double kPositionTolerance = 1e-5;
const double kElementTolerance = 1e-6;

std::string bytesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The formats before the last, the sixteen numbers, which takes any bytes.
std::vector<std::string> formatsTaking(const std::string& bytes) {
    const std::vector<RegistrationFormat>& formats = registrationFormats();
    std::vector<std::string> taking;
    for (size_t i = 0; i + 1 < formats.size(); ++i) {
        if (formats[i].detect(bytes)) {
            taking.push_back(formats[i].name);
        }
    }
    return taking;
}

void expectFormat(const std::string& bytes, const std::string& format, const std::string& what) {
    const std::vector<std::string> expected =
        format == kSixteenNumbers ? std::vector<std::string>() : std::vector<std::string>{format};
    EXPECT_EQ(formatsTaking(bytes), expected) << what;
    EXPECT_EQ(registrationFormatOf(bytes).name, format) << what;
}

TEST(RegistrationFormat, EverySampleIsToldByItsFormatAlone) {
    const struct {
        const char* file;
        const char* format;
    } samples[] = {
        {"matrix.txt", kSixteenNumbers},
        {"phantom_sagittal.tfm", "ITK text"},
        {"phantom_sagittal.mat", "ITK binary"},
        {"phantom_sagittal.h5", "ITK HDF5"},
        {"phantom_sagittal_elastix.txt", "elastix text"},
        {"phantom_sagittal_elastix_stage0.txt", "elastix text"},
        {"phantom_sagittal_elastix_stage1.txt", "elastix text"},
        {"phantom_sagittal_elastix.toml", "elastix TOML"},
        {"phantom_registration.dcm", "DICOM Spatial Registration"},
        // Images are DICOM files too, which the reader then refuses as no registration.
        {"phantom_axial.dcm", "DICOM Spatial Registration"},
        {"phantom_sagittal.dcm", "DICOM Spatial Registration"},
        {"emri_small.dcm", "DICOM Spatial Registration"},
        {"enhanced_mr_64x64x6.dcm", "DICOM Spatial Registration"},
        // Of no format: read as numbers, as a file of no format always was.
        {"README.md", kSixteenNumbers},
    };
    for (const auto& sample : samples) {
        const std::string bytes = bytesOf(kSamples + sample.file);
        ASSERT_FALSE(bytes.empty()) << sample.file;
        expectFormat(bytes, sample.format, sample.file);
    }
}

TEST(RegistrationFormat, BytesOfNoKnownFormatAreReadAsSixteenNumbers) {
    const std::string texts[] = {
        "",
        "identity please\n",
        "Transform: Euler3DTransform_double_3_3\n",
        "# a comment, then no entry\n",
        std::string("\0\x01\x02\x03", 4),
        std::string(131, '\0') + "DIC",
    };
    for (const std::string& text : texts) {
        expectFormat(text, kSixteenNumbers, testing::PrintToString(text));
    }
}

// --- The phantom pair's registration in every format ---------------------------------------

// Where index position x of `record` lies in the patient, as the record describes its samples:
// sample i, centred at index position i + 0.5, at first + i * space * axes.
Point patientPoint(const VolumeRecord& record, const Point& x) {
    Point p;
    for (size_t r = 0; r < 3; ++r) {
        p[r] = record.first[r];
        for (size_t axis = 0; axis < 3; ++axis) {
            p[r] += (x[axis] - 0.5) * record.space[axis] * record.axes[axis][r];
        }
    }
    return p;
}

// The index position of `record` at patient point p; the record's axes are orthonormal.
Point indexPosition(const VolumeRecord& record, const Point& p) {
    Point x;
    for (size_t axis = 0; axis < 3; ++axis) {
        double along = 0.0;
        for (size_t r = 0; r < 3; ++r) {
            along += (p[r] - record.first[r]) * record.axes[axis][r];
        }
        x[axis] = along / record.space[axis] + 0.5;
    }
    return x;
}

Point mapped(const Matrix4d& map, const Point& x) {
    Point y;
    for (int r = 0; r < 3; ++r) {
        y[size_t(r)] =
            map.at(0, r) * x[0] + map.at(1, r) * x[1] + map.at(2, r) * x[2] + map.at(3, r);
    }
    return y;
}

// A named pipe in a folder of its own, which the reader can read once, as it reads a shell's
// process substitution; removed with its folder.
class Pipe {
  public:
    Pipe() {
        std::string folder = testing::TempDir() + "quorlyn_registration_XXXXXX";
        if (mkdtemp(folder.data()) != nullptr) {
            folder_ = folder;
            path_ = folder + "/registration";
            if (mkfifo(path_.c_str(), 0600) != 0) {
                path_.clear();
            }
        }
    }
    ~Pipe() {
        std::remove(path_.c_str());
        rmdir(folder_.c_str());
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
};

struct Outcome {
    std::optional<Registration> registration;
    std::string out;
    std::string err;
};

Outcome readCapturing(const std::string& path, const VolumeRecord& reference,
                      const VolumeRecord& floating) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome outcome;
    outcome.registration = readRegistration(path.c_str(), reference, floating, Registration{});
    outcome.err = testing::internal::GetCapturedStderr();
    outcome.out = testing::internal::GetCapturedStdout();
    return outcome;
}

struct PhantomFile {
    const char* file;
    const char* typeLine; // the first line written; "{samples}" stands for the samples' folder
};

const PhantomFile kFilesOfTheirOwn[] = {
    {"phantom_sagittal.tfm", "ITK transform: Euler3DTransform_double_3_3"},
    {"phantom_sagittal.mat", "ITK transform: Euler3DTransform_double_3_3"},
    {"phantom_sagittal.h5", "ITK transform: Euler3DTransform_double_3_3"},
    {"phantom_sagittal_elastix.txt", "elastix transform: EulerTransform"},
    {"phantom_sagittal_elastix.toml", "elastix transform: EulerTransform"},
    {"phantom_registration.dcm", "DICOM spatial registration: reference RIGID, floating RIGID"},
};

// Its initial file is looked for next to it, where a pipe has none.
const PhantomFile kStageOfAChain = {"phantom_sagittal_elastix_stage1.txt",
                                    "elastix transform: EulerTransform after TranslationTransform "
                                    "of {samples}phantom_sagittal_elastix_stage0.txt"};

std::vector<PhantomFile> everyPhantomFile() {
    std::vector<PhantomFile> files(std::begin(kFilesOfTheirOwn), std::end(kFilesOfTheirOwn));
    files.push_back(kStageOfAChain);
    return files;
}

std::string testNameOf(const testing::TestParamInfo<PhantomFile>& info) {
    std::string name = info.param.file;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

void PrintTo(const PhantomFile& c, std::ostream* os) {
    *os << c.file;
}

class PhantomRegistration : public testing::TestWithParam<PhantomFile> {
  protected:
    void SetUp() override {
        quorlyn_test::importInto(kSamples + "phantom_axial.dcm", &reference_);
        ASSERT_EQ(reference_.result, 1) << reference_.err;
        quorlyn_test::importInto(kSamples + "phantom_sagittal.dcm", &floating_);
        ASSERT_EQ(floating_.result, 1) << floating_.err;
    }

    const VolumeRecord& reference() const { return reference_.record; }
    const VolumeRecord& floating() const { return floating_.record; }

  private:
    ImportRun reference_;
    ImportRun floating_;
};

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string withSamples(std::string text) {
    const size_t at = text.find("{samples}");
    return at == std::string::npos ? text : text.replace(at, 9, kSamples);
}

// The corners of the reference volume's index box and its middle.
std::vector<Point> referencePositions(const VolumeRecord& record) {
    std::vector<Point> positions;
    for (int corner = 0; corner < 8; ++corner) {
        Point x;
        for (size_t axis = 0; axis < 3; ++axis) {
            x[axis] = (corner >> axis & 1) != 0 ? record.dims[axis] : 0.0;
        }
        positions.push_back(x);
    }
    positions.push_back({record.dims[0] / 2.0, record.dims[1] / 2.0, record.dims[2] / 2.0});
    return positions;
}

// The generator moved the patient by kSessionMovement between the two volumes: the point that
// the reference shows at p, the floating volume shows at the movement's image of p.
TEST_P(PhantomRegistration, TakesReferencePositionsToWhereTheFloatingVolumeShowsThem) {
    const Outcome read = readCapturing(kSamples + GetParam().file, reference(), floating());
    ASSERT_TRUE(read.registration) << read.err;
    EXPECT_EQ(read.err, "");
    EXPECT_EQ(firstLine(read.out), withSamples(GetParam().typeLine));

    const Matrix4d movement = quorlyn_phantom::mapOf(quorlyn_phantom::kSessionMovement);
    for (const Point& x : referencePositions(reference())) {
        const Point expected =
            indexPosition(floating(), mapped(movement, patientPoint(reference(), x)));
        const Point y = mapped(read.registration->referenceToFloating, x);
        const Point back = mapped(read.registration->floatingToReference, expected);
        for (size_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(y[axis], expected[axis], kPositionTolerance)
                << "axis " << axis << " from " << x[0] << ", " << x[1] << ", " << x[2];
            EXPECT_NEAR(back[axis], x[axis], kPositionTolerance) << "axis " << axis << " back";
        }
    }
}

// Every format gives the map of the ITK text file, within what single precision holds.
TEST_P(PhantomRegistration, GivesTheMapOfTheItkTextFile) {
    const Outcome itk = readCapturing(kSamples + "phantom_sagittal.tfm", reference(), floating());
    const Outcome read = readCapturing(kSamples + GetParam().file, reference(), floating());
    ASSERT_TRUE(itk.registration && read.registration) << read.err;
    for (int k = 0; k < 16; ++k) {
        const double tolerance =
            kElementTolerance *
            std::max(1.0, std::fabs(itk.registration->referenceToFloating.data[k]));
        EXPECT_NEAR(read.registration->referenceToFloating.data[k],
                    itk.registration->referenceToFloating.data[k], tolerance)
            << "element " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PhantomRegistration, testing::ValuesIn(everyPhantomFile()),
                         testNameOf);

class PhantomRegistrationPiped : public PhantomRegistration {};

// The file's bytes are read once: a pipe gives what the file gives.
TEST_P(PhantomRegistrationPiped, ComesThroughAPipeAsFromTheFile) {
    const Pipe pipe;
    ASSERT_FALSE(pipe.path().empty());
    const std::string bytes = bytesOf(kSamples + GetParam().file);
    std::thread writer([&] { std::ofstream(pipe.path(), std::ios::binary) << bytes; });
    const Outcome piped = readCapturing(pipe.path(), reference(), floating());
    writer.join();
    const Outcome file = readCapturing(kSamples + GetParam().file, reference(), floating());

    ASSERT_TRUE(piped.registration) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, file.out);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(piped.registration->referenceToFloating.data[k],
                  file.registration->referenceToFloating.data[k])
            << "element " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PhantomRegistrationPiped, testing::ValuesIn(kFilesOfTheirOwn),
                         testNameOf);

} // namespace
