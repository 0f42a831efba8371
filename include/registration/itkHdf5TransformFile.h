#pragma once

#include "registration/itkLinearTransforms.h"

#include <optional>
#include <string>

// ITK's HDF5 transform files (".h5"), which 3D Slicer, SimpleITK and ANTs (for its composite
// transforms) write: a group /TransformGroup holding one group per transform, named 0, 1, ...,
// each with its type as a string (TransformType) and its fixed parameters and parameters as
// lists of doubles or floats.  ITK names the two lists "TranformFixedParameters" and
// "TranformParameters", and reads the correctly spelt names too.

// Whether `bytes` hold an HDF5 file: its signature at the start, or after a user block of 512,
// 1024, 2048, ... bytes.
bool isHdf5File(const std::string& bytes);

// Reads every transform of `bytes`, the content of the file at `path`, and composes them as
// itkTransformOfFile does.  The HDF5 library parses the file in a child process, since it may
// crash on a damaged one.  Nothing, with one line on standard error naming the file and the
// reason, for a non-linear or unknown type, a file that is no ITK transform file, a damaged one,
// or when the HDF5 library cannot be loaded.
std::optional<ItkTransform> readItkHdf5Transform(const std::string& bytes, const char* path);
