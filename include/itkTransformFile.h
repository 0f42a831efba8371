#pragma once

#include "vmath.h"

#include <optional>
#include <string>

// ITK's text transform files ("#Insight Transform File V1.0"), as the ITK family of
// registration tools writes them: one or several transforms, each a "Transform:" line naming
// its type, then its "Parameters:" and "FixedParameters:".  The points they map are in LPS
// millimetres, from the fixed image to the moving one.

// One linear map of points, read from a file.
struct ItkTransform {
    // The type as the file names it; for a composite, its name and those of its parts.
    std::string type;
    // y = map * (x, 1) for column vectors; the bottom row is 0 0 0 1.
    vmath::Matrix4<double> map;
};

// Whether a file's text begins with the line of ITK's text transform header.
bool isItkTransformText(const std::string& text);

// Reads every transform of `text`, the text of the file at `path`, and composes them as ITK
// applies a composite: the last transform of the file acts on a point first.  The linear types
// read are AffineTransform, MatrixOffsetTransformBase, Rigid3DTransform, Euler3DTransform (its
// angles composed in ITK's ZXY order, or ZYX when its fourth fixed parameter is not 0),
// VersorTransform, VersorRigid3DTransform, Similarity3DTransform, ScaleVersor3DTransform,
// ScaleTransform, TranslationTransform and IdentityTransform, 3-D, in double or float.
// Nothing, with one line on standard error naming the file and the reason, for a non-linear or
// unknown type or a malformed file.
std::optional<ItkTransform> readItkTransform(const std::string& text, const char* path);
