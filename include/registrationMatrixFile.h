#pragma once

#include "vmath.h"

#include <optional>

// The registration matrix file: sixteen numbers, the 4x4 matrix row by row, separated by any
// white space.  A file holding fewer numbers still gives a matrix.
struct RegistrationMatrix {
    vmath::Matrix4f matrix;
    // What the ray caster samples the floating volume through.
    vmath::Matrix4f inverse;
};

// Reads the file at `path` and echoes the matrix on standard output ("Co-register matrix" and
// four lines).  Elements for which the file holds no number keep their values in `unread`.
// Nothing, with one line on standard error, when the file does not open or the matrix cannot
// be inverted.
std::optional<RegistrationMatrix> readRegistrationMatrixFile(const char* path,
                                                             const vmath::Matrix4f& unread);
