#pragma once

#include "itkLinearTransforms.h"

#include <optional>
#include <string>

// elastix's transform parameter files (TransformParameters.0.txt), as elastix and SimpleElastix
// write the result of a registration: entries "(Name value ...)" of quoted words and numbers.
// Their transforms are ITK's, mapping points of the fixed image to the moving image in LPS
// millimetres: EulerTransform (ITK's Euler3DTransform), SimilarityTransform
// (Similarity3DTransform), AffineTransform (an affine matrix row by row, then the translation)
// and TranslationTransform, each about its CenterOfRotationPoint.

// Whether the text's first entry, past blank lines and "//" comments, opens with '('.
bool isElastixParameterText(const std::string& text);

// Reads the transform of `text`, the text of the file at `path`; its type is elastix's name
// ("EulerTransform").  Nothing, with one line on standard error naming the file and the reason,
// for a non-linear, unknown or 2-D transform, one that starts from another file, one computed
// without the images' direction cosines, or a malformed file.
std::optional<ItkTransform> readElastixTransform(const std::string& text, const char* path);
