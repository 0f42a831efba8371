#pragma once

#include <string>
#include <vector>

// DICOM Spatial Registration objects written by the DICOM library, for the tests and the
// bundled sample: one item of the Registration Sequence per registered Frame of Reference, each
// with its Matrix Sequence.

namespace quorlyn_fixture {

extern const char* const kSpatialRegistrationStorage;
extern const char* const kDeformableSpatialRegistrationStorage;

struct RegistrationMatrix {
    std::string values; // the Frame of Reference Transformation Matrix, as its DS text
    std::string type = "RIGID";
};

struct RegisteredFrameFixture {
    std::string frameOfReferenceUid;
    std::vector<RegistrationMatrix> matrices; // the items of its Matrix Sequence
};

struct SpatialRegistrationFixture {
    std::string sopClassUid = kSpatialRegistrationStorage;
    std::string frameOfReferenceUid; // the frame every registered frame is taken to
    std::vector<RegisteredFrameFixture> frames;
};

// Sixteen numbers, row by row, as the DS text of a matrix.
std::string matrixText(const double rowByRow[16]);

bool writeSpatialRegistration(const std::string& path, const SpatialRegistrationFixture& object);

} // namespace quorlyn_fixture
