#pragma once

#include "base/refusal.h"
#include "base/vmath.h"

#include <optional>
#include <string>
#include <vector>

// ITK's linear transforms as its transform files store them, whichever the file's format: each
// transform a type name ("AffineTransform_double_3_3"), its parameters and its fixed
// parameters.  The points they map are in LPS millimetres, from the fixed image to the moving
// one.

// One linear map of points, read from a file.
struct ItkTransform {
    // The type as the file names it; for a composite, its name and those of its parts.
    std::string type;
    // y = map * (x, 1) for column vectors; the bottom row is 0 0 0 1.
    vmath::Matrix4<double> map;
};

// One transform of a file; a list of numbers the file leaves out is empty.
struct ItkTransformEntry {
    std::string type;
    std::optional<std::vector<double>> parameters;
    std::optional<std::vector<double>> fixed;
};

// Why a transform of this type cannot be drawn (non-linear, unknown, not 3-D), or nothing.
std::optional<Refusal> itkTypeRefusal(const std::string& type);

// The transform of a file's entries, composed as ITK applies them: the parts of a
// CompositeTransform that opens the file, else every entry, the last acting on a point first.
// The linear types read are AffineTransform, MatrixOffsetTransformBase, Rigid3DTransform,
// Euler3DTransform (its angles composed in ITK's ZXY order, or ZYX when its fourth fixed
// parameter is not 0), VersorTransform, VersorRigid3DTransform, Similarity3DTransform,
// ScaleVersor3DTransform, ScaleTransform, TranslationTransform and IdentityTransform, 3-D, in
// double or float.  Nothing, with *refusal written, when an entry's type or numbers do not fit.
std::optional<ItkTransform> composeItkTransforms(const std::vector<ItkTransformEntry>& entries,
                                                 Refusal* refusal);

// The same, for the entries read from the file at `path`: nothing, with one line on standard
// error naming the file and the reason, when there are no entries because reading them was
// refused (`readRefusal` says why) or when they do not compose.  The file's own text in the
// reason is shown with its unprintable characters replaced.
std::optional<ItkTransform>
itkTransformOfFile(const std::optional<std::vector<ItkTransformEntry>>& entries,
                   const Refusal& readRefusal, const char* path);
