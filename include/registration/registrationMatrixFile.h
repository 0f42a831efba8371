#pragma once

#include "base/vmath.h"

#include <optional>
#include <string>

// The registration matrix file: sixteen numbers, the 4x4 matrix row by row, separated by any
// white space.  A file holding fewer numbers still gives a matrix.
struct RegistrationMatrix {
    vmath::Matrix4f matrix;
    // What the ray caster samples the floating volume through.
    vmath::Matrix4f inverse;
};

// Reads the matrix from the text of the file at `path` and echoes it on standard output
// ("Co-register matrix" and four lines).  Elements for which the text holds no number keep their
// values in `unread`, with a warning that names the file.  Nothing, with one line on standard
// error, when the matrix cannot be inverted.
std::optional<RegistrationMatrix> readRegistrationMatrix(const std::string& text, const char* path,
                                                         const vmath::Matrix4f& unread);

// "Co-register matrix" and four lines on standard output: storage elements 4i to 4i + 3 on
// line i, which is the file's own row order.
void echoRegistrationMatrix(const vmath::Matrix4f& matrix);

// A matrix whose storage element k is the file's k-th number (row k / 4, column k % 4), and
// its inverse, both rounded to float.  The inverse is computed in double, so that a regular
// matrix is never refused because its determinant leaves the range of a float.  Nothing, with
// one line on standard error, when the matrix is singular or either matrix does not fit in
// float.
std::optional<RegistrationMatrix> registrationOf(const vmath::Matrix4<double>& fileOrder);
