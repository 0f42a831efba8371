// DICOM Spatial Registration objects: what the parse reads back of an object written by the
// DICOM library, the one line that refuses a damaged, deformable or foreign object, and how the
// two volumes' frames are related through the object's own frame.

#include "dicom_fixture.h"
#include "registration/dicomRegistration.h"
#include "registration/dicomRegistrationObject.h"
#include "spatial_registration_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using quorlyn_fixture::RegisteredFrameFixture;
using quorlyn_fixture::ScratchDirectory;
using quorlyn_fixture::SpatialRegistrationFixture;
using Matrix4d = vmath::Matrix4<double>;
using Point = std::array<double, 3>;

// Three different UIDs, one for the object's own frame and one for each volume, so that a mix-up
// of frames gives a wrong result and not a lucky one.
const std::string kOwnFrame = "1.2.826.0.1.3680043.9.7539.5.1";
const std::string kCtFrame = "1.2.826.0.1.3680043.9.7539.5.2";
const std::string kPetFrame = "1.2.826.0.1.3680043.9.7539.5.3";

// These arrays are written row by row, with the shift at indexes 3, 7 and 11. `rowMajor` turns
// them into the matrix type, and `matrixText` into the text of the object.
const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// A quarter turn about z, then a shift: (x, y, z) -> (-y + 10, x - 20, z + 30.25).
const double kQuarterTurn[16] = {0, -1, 0, 10, 1, 0, 0, -20, 0, 0, 1, 30.25, 0, 0, 0, 1};
// Scales of an affine map, and a shift: (x, y, z) -> (2x + 1, 0.5y, 4z - 3).
const double kScaling[16] = {2, 0, 0, 1, 0, 0.5, 0, 0, 0, 0, 4, -3, 0, 0, 0, 1};

RegisteredFrameFixture frame(const std::string& uid, const double rowByRow[16],
                             const std::string& type = "RIGID") {
    return {uid, {{quorlyn_fixture::matrixText(rowByRow), type}}};
}

// Opened in binary so that no byte is translated on the way. A file that cannot be opened gives an
// empty string.
std::string bytesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The file name is fixed, so a second call with the same directory overwrites the first object.
// The check is an `EXPECT` because an `ASSERT` cannot be used in a function that returns a value.
std::string written(const ScratchDirectory& dir, const SpatialRegistrationFixture& object) {
    const std::string path = dir.file("registration.dcm");
    EXPECT_TRUE(quorlyn_fixture::writeSpatialRegistration(path, object));
    return bytesOf(path);
}

Point apply(const Matrix4d& map, const Point& x) {
    Point y;
    for (int r = 0; r < 3; ++r) {
        // `at` takes the column first, then the row, so column 3 holds the shift. The bottom row
        // is not read: the map is taken to be affine, with no division at the end.
        y[size_t(r)] =
            map.at(0, r) * x[0] + map.at(1, r) * x[1] + map.at(2, r) * x[2] + map.at(3, r);
    }
    return y;
}

void expectMaps(const Matrix4d& map, const Point& from, const Point& to) {
    const Point y = apply(map, from);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(y[i], to[i], 1e-9) << "coordinate " << i;
    }
}

TEST(SpatialRegistrationObject, ReadsBackEveryFrameWithItsMatrixAndType) {
    ScratchDirectory dir;
    SpatialRegistrationFixture object;
    object.frameOfReferenceUid = kOwnFrame;
    object.frames = {frame(kCtFrame, kQuarterTurn), frame(kPetFrame, kScaling, "AFFINE")};
    const std::string bytes = written(dir, object);
    ASSERT_TRUE(isDicomFile(bytes));

    testing::internal::CaptureStderr();
    const std::optional<SpatialRegistration> read = readSpatialRegistration(bytes, "reg.dcm");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ASSERT_TRUE(read);
    EXPECT_EQ(read->frameOfReferenceUid, kOwnFrame);
    // Must stop the test on failure, as the lines below index both frames.
    ASSERT_EQ(read->frames.size(), 2u);
    EXPECT_EQ(read->frames[0].frameOfReferenceUid, kCtFrame);
    EXPECT_EQ(read->frames[0].type, "RIGID");
    // By the quarter turn (1, 2, 3) gives -2 + 10 = 8, 1 - 20 = -19 and 3 + 30.25 = 33.25. A
    // transposed matrix would lose the shift to the bottom row and miss this point.
    expectMaps(read->frames[0].matrix, {1, 2, 3}, {8, -19, 33.25});
    EXPECT_EQ(read->frames[1].frameOfReferenceUid, kPetFrame);
    EXPECT_EQ(read->frames[1].type, "AFFINE");
    // By the scaling (1, 2, 3) gives 2 + 1 = 3, 0.5 * 2 = 1 and 12 - 3 = 9.
    expectMaps(read->frames[1].matrix, {1, 2, 3}, {3, 1, 9});
}

TEST(SpatialRegistrationObject, IsToldFromOtherFilesByItsPreamble) {
    // The mark is "DICM" after 128 bytes of preamble, 132 bytes in all. Cutting to 131 drops its
    // last letter, and 140 zero bytes are long enough but lack the mark.
    std::string dicom(128, '\0');
    dicom += "DICM";
    EXPECT_TRUE(isDicomFile(dicom));
    EXPECT_FALSE(isDicomFile(dicom.substr(0, 131)));
    EXPECT_FALSE(isDicomFile("1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"));
    EXPECT_FALSE(isDicomFile(std::string(140, '\0')));
}

// An object to write and the refusal it must draw. `name` becomes part of the test's name, so it
// must be unique and made of letters, digits or underscores.
struct RefusalCase {
    const char* name;
    SpatialRegistrationFixture object;
    std::string reason; // after "Registration file <path>: "
};

// Lets a failure show the case's name; without it googletest would print the raw bytes of the
// struct.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedRegistrationObject : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedRegistrationObject, GivesOneLineNamingTheFileAndTheReason) {
    ScratchDirectory dir;
    const std::string bytes = written(dir, GetParam().object);

    testing::internal::CaptureStderr();
    const std::optional<SpatialRegistration> read = readSpatialRegistration(bytes, "reg.dcm");
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(read);
    // The whole of stderr is compared, so an extra line from the library would fail the test as
    // surely as a wrong reason.
    EXPECT_EQ(err, "Registration file reg.dcm: " + GetParam().reason + "\n");
}

// By default the object has the right SOP class and its own frame, so a case differs from an
// acceptable object only in the frames or class it passes.
SpatialRegistrationFixture
objectWith(std::vector<RegisteredFrameFixture> frames,
           const char* sopClass = quorlyn_fixture::kSpatialRegistrationStorage) {
    SpatialRegistrationFixture object;
    object.sopClassUid = sopClass;
    object.frameOfReferenceUid = kOwnFrame;
    object.frames = std::move(frames);
    return object;
}

// `text` holds the numbers parted by single backslashes, doubled here only by C++ string syntax,
// and goes into the object as it is, so a case can spoil the count or a number.
RegisteredFrameFixture withMatrixText(const std::string& text, const std::string& type = "RIGID") {
    return {kPetFrame, {{text, type}}};
}

// One frame more than the limit of 8. Each gets its own UID, by a digit added at the end, and a
// valid matrix, so that the number alone is at fault.
std::vector<RegisteredFrameFixture> nineFrames() {
    std::vector<RegisteredFrameFixture> frames;
    for (int i = 0; i < 9; ++i) {
        frames.push_back(frame(kPetFrame + std::to_string(i), kIdentity));
    }
    return frames;
}

// Items are counted from 1 in the messages, though `frames` is indexed from 0.
const std::string kItem = "item 1 of its Registration Sequence: ";

// Some cases have more than one fault, and so fix the order of the checks. The image has no
// Registration Sequence either, yet its SOP class is reported; the frame without a UID also has a
// matrix of 4 numbers, yet the UID is reported. In "Perspective" the 0.1 is the fifteenth number,
// in the bottom row.
INSTANTIATE_TEST_SUITE_P(
    Objects, RefusedRegistrationObject,
    testing::Values(
        RefusalCase{"Deformable",
                    objectWith({frame(kPetFrame, kIdentity)},
                               quorlyn_fixture::kDeformableSpatialRegistrationStorage),
                    "a Deformable Spatial Registration is not linear, which is all the viewer "
                    "draws"},
        RefusalCase{"AnImage", objectWith({}, quorlyn_fixture::kMrImageStorage),
                    "it is a DICOM file but no Spatial Registration object (SOP Class UID "
                    "1.2.840.10008.5.1.4.1.1.4)"},
        RefusalCase{"NoRegistrationSequence", objectWith({}), "it holds no Registration Sequence"},
        RefusalCase{"TooManyFrames", objectWith(nineFrames()),
                    "it registers 9 Frames of Reference, more than the 8 read"},
        RefusalCase{"FrameWithoutItsUid", objectWith({{"", {{"1\\0\\0\\0", "RIGID"}}}}),
                    kItem + "it names no Frame of Reference UID"},
        RefusalCase{"FrameWithoutAMatrix", objectWith({{kPetFrame, {}}}),
                    kItem + "it holds no matrix"},
        RefusalCase{"TwoMatricesInARow",
                    objectWith({{kPetFrame,
                                 {{quorlyn_fixture::matrixText(kIdentity), "RIGID"},
                                  {quorlyn_fixture::matrixText(kIdentity), "RIGID"}}}}),
                    kItem + "it holds 2 matrices one after the other, which are not read"},
        RefusalCase{"TwelveNumbers",
                    objectWith({withMatrixText("1\\0\\0\\0\\0\\1\\0\\0\\0\\0\\1\\0")}),
                    kItem + "its matrix: it holds 12 numbers, not 16"},
        RefusalCase{
            "TextForANumber",
            objectWith({withMatrixText("1\\0\\0\\0\\0\\one\\0\\0\\0\\0\\1\\0\\0\\0\\0\\1")}),
            kItem + "its matrix: \"one\" is not a number"},
        RefusalCase{
            "Perspective",
            objectWith({withMatrixText("1\\0\\0\\0\\0\\1\\0\\0\\0\\0\\1\\0\\0\\0\\0.1\\1")}),
            kItem + "its matrix: its bottom row is not 0 0 0 1"},
        // Text of the file that would break the line is shown with its unprintable characters
        // replaced.
        RefusalCase{"TypeWithALineBreak", objectWith({frame(kPetFrame, kIdentity, "RI\nGID")}),
                    kItem + "its matrix: type \"RI?GID\" is none of RIGID, RIGID_SCALE and AFFINE"},
        RefusalCase{"UnknownType", objectWith({frame(kPetFrame, kIdentity, "WARPED")}),
                    kItem + "its matrix: type \"WARPED\" is none of RIGID, RIGID_SCALE and "
                            "AFFINE"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Bytes that begin as a DICOM file and then hold nothing the library can parse, and an object
// cut short, on which the library aborts: one line that names the file, whichever the failure.
TEST(SpatialRegistrationObject, DamagedFileIsRefusedInOneLineNamingIt) {
    ScratchDirectory dir;
    SpatialRegistrationFixture object;
    object.frameOfReferenceUid = kOwnFrame;
    object.frames = {frame(kPetFrame, kQuarterTurn)};
    const std::string whole = written(dir, object);
    std::string garbage(128, '\0');
    garbage += "DICM";
    // The count of 8 is needed because the literal contains zero bytes, at the first of which a
    // plain string would end. Its last two bytes give a length of 65535, with only 40 bytes
    // following.
    garbage += std::string("\x02\x00\x10\x00UI\xff\xff", 8) + std::string(40, '\x7f');

    // The whole object must be longer than 700 bytes: `substr` past the end would return it uncut,
    // and it would then be read without a refusal.
    for (const std::string& bytes : {garbage, whole.substr(0, 400), whole.substr(0, 700)}) {
        testing::internal::CaptureStderr();
        const std::optional<SpatialRegistration> read = readSpatialRegistration(bytes, "reg.dcm");
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(read);
        EXPECT_NE(err.find("reg.dcm"), std::string::npos) << err;
        // The first newline must be the last character, which means exactly one line. With empty
        // output both sides would be `npos` and agree, so the search for the file name above is
        // what rules that out.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
}

Matrix4d rowMajor(const double values[16]) {
    Matrix4d matrix;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The array runs along the rows while `at` takes the column first: `values[3]`, the 10
            // of the quarter turn, goes to `at(3, 0)`.
            matrix.at(c, r) = values[r * 4 + c];
        }
    }
    return matrix;
}

SpatialRegistration registrationOf(std::vector<RegisteredFrame> frames) {
    return SpatialRegistration{kOwnFrame, std::move(frames)};
}

TEST(RelateFrames, TakesTheReferenceToTheObjectsFrameThenBackToTheFloatingOne) {
    const SpatialRegistration object = registrationOf(
        {{kCtFrame, rowMajor(kQuarterTurn), "RIGID"}, {kPetFrame, rowMajor(kScaling), "AFFINE"}});
    Refusal refusal;

    // The map is the reference's matrix followed by the inverse of the floating one's. From (8,
    // -19, 33.25) the inverse scaling gives (8 - 1) / 2 = 3.5, -19 / 0.5 = -38 and (33.25 + 3) / 4
    // = 9.0625.
    const std::optional<FrameToFrame> related = relateFrames(object, kCtFrame, kPetFrame, &refusal);

    ASSERT_TRUE(related) << refusal.reason;
    EXPECT_EQ(related->types, "reference RIGID, floating AFFINE");
    // (1, 2, 3) of the CT is (8, -19, 33.25) in the object's frame, which the PET's scaling
    // reaches from (3.5, -38, 9.0625).
    expectMaps(related->map, {1, 2, 3}, {3.5, -38, 9.0625});
}

TEST(RelateFrames, TakesTheObjectsOwnFrameAsItIs) {
    // The object's own frame is not among the registered ones, so it must be recognised by
    // `frameOfReferenceUid` and take the identity, which `types` reports as IDENTITY.
    const SpatialRegistration object =
        registrationOf({{kPetFrame, rowMajor(kQuarterTurn), "RIGID"}});
    Refusal refusal;

    const std::optional<FrameToFrame> related =
        relateFrames(object, kOwnFrame, kPetFrame, &refusal);
    // With the same frame on both sides the identity is used twice, and points stay where they
    // are.
    const std::optional<FrameToFrame> same = relateFrames(object, kOwnFrame, kOwnFrame, &refusal);

    ASSERT_TRUE(related && same) << refusal.reason;
    EXPECT_EQ(related->types, "reference IDENTITY, floating RIGID");
    // The inverse of the quarter turn: (8, -19, 33.25) back to (1, 2, 3).
    expectMaps(related->map, {8, -19, 33.25}, {1, 2, 3});
    expectMaps(same->map, {8, -19, 33.25}, {8, -19, 33.25});
}

TEST(RelateFrames, SaysWhyTwoVolumesCannotBeRelated) {
    // The third row is zero, so every point lands on z = 0 and the matrix has no inverse. It
    // belongs to the floating frame, the side whose matrix has to be inverted.
    const double flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const SpatialRegistration object = registrationOf(
        {{kCtFrame, rowMajor(kIdentity), "RIGID"}, {kPetFrame, rowMajor(flat), "AFFINE"}});
    // A missing UID is reported separately for each volume, before any search. An unknown one is
    // answered with the list of registered frames, in the object's order, and the frame they lead
    // to.
    const struct {
        std::string reference;
        std::string floating;
        std::string reason;
    } cases[] = {
        {"", kCtFrame,
         "the reference volume has no Frame of Reference UID to find in the registration"},
        {kCtFrame, "",
         "the floating volume has no Frame of Reference UID to find in the "
         "registration"},
        {kCtFrame, "1.2.3",
         "it does not register the floating volume's Frame of Reference 1.2.3 (it registers " +
             kCtFrame + ", " + kPetFrame + " to " + kOwnFrame + ")"},
        {kCtFrame, kPetFrame,
         "the matrix of the floating volume's Frame of Reference cannot be inverted"},
    };
    for (const auto& c : cases) {
        // A new `Refusal` for each case, so that a reason left by the one before cannot satisfy
        // the comparison.
        Refusal refusal;
        EXPECT_FALSE(relateFrames(object, c.reference, c.floating, &refusal));
        EXPECT_EQ(refusal.reason, c.reason);
    }
}

} // namespace
