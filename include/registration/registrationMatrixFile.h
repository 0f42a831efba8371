#pragma once

#include "base/refusal.h"
#include "base/vmath.h"
#include "registration/registration.h"

#include <optional>
#include <string>

// The registration matrix file: sixteen numbers, the matrix that takes floating index positions
// to reference index positions, row by row, separated by any white space.  A file holding fewer
// numbers still gives a matrix.

// Reads the matrix from the text of the file at `path` and echoes it (echoRegistrationMatrix).
// Elements for which the text holds no number keep their values in `unread`, with a warning that
// names the file.  Nothing, with one line on standard error, when the matrix cannot be inverted
// or it or its inverse does not fit in single precision.
std::optional<Registration> readRegistrationMatrix(const std::string& text, const char* path,
                                                   const vmath::Matrix4<double>& unread);

// "Co-register matrix" and four lines on standard output: the rows of `floatingToReference`, as
// a matrix file holds them, each element in single precision.
void echoRegistrationMatrix(const vmath::Matrix4<double>& floatingToReference);

// Why the ray caster cannot take the registration: a map holds an element that is not finite,
// as the inverse of a singular matrix does, or one beyond single precision.
std::optional<Refusal> registrationRefusal(const Registration& registration);
