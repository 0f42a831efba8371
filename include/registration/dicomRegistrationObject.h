#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/vmath.h"

// DICOM Spatial Registration objects, as fusion and treatment planning systems export a
// registration and archives keep it: for each Frame of Reference that the object registers, a
// matrix that takes a patient point of that frame (LPS millimetres) to the frame of the object
// itself.

// Whether `bytes` begin as a DICOM file does: a preamble of 128 bytes, then "DICM".
bool isDicomFile(const std::string& bytes);

struct RegisteredFrame {
    std::string frameOfReferenceUid;
    // y = matrix * (x, 1), the file's row-major matrix; its bottom row is 0 0 0 1.
    vmath::Matrix4<double> matrix;
    std::string type; // RIGID, RIGID_SCALE or AFFINE
};

struct SpatialRegistration {
    // The Frame of Reference that every registered frame is taken to.
    std::string frameOfReferenceUid;
    std::vector<RegisteredFrame> frames;
};

// Parses `bytes`, the content of the file at `path`, in a child process, since the DICOM library
// may crash or hang on a damaged file.  Nothing, with one line on standard error naming the file
// and the reason, when it is damaged, is no Spatial Registration object (a deformable one among
// them) or holds a matrix that is not a linear map of patient points.
std::optional<SpatialRegistration> readSpatialRegistration(const std::string& bytes,
                                                           const char* path);
