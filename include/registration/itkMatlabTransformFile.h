#pragma once

#include "registration/itkLinearTransforms.h"

#include <optional>
#include <string>

// ITK's binary transform files (".mat"), which ANTs and other ITK-based registration tools
// save by default: MATLAB level 4 matrices, two for each transform, its parameters under the
// name of its type ("AffineTransform_float_3_3"), then its fixed parameters ("fixed"), each a
// vector of doubles or floats in little- or big-endian byte order.

// Whether `bytes` begin with the header of a MATLAB level 4 matrix of doubles or floats.
bool isItkMatlabTransform(const std::string& bytes);

// Reads every transform of `bytes`, the content of the file at `path`, and composes them as
// itkTransformOfFile does.  Nothing, with one line on standard error naming the file and the
// reason, for a non-linear or unknown type or a malformed or truncated file.
std::optional<ItkTransform> readItkMatlabTransform(const std::string& bytes, const char* path);
