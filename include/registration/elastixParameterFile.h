#pragma once

#include "base/refusal.h"
#include "registration/itkLinearTransforms.h"

#include <optional>
#include <string>

// elastix's transform parameter files (TransformParameters.0.txt), as elastix and SimpleElastix
// write the result of a registration: entries "(Name value ...)" of quoted words and numbers; or
// the same entries in TOML (TransformParameters.0.toml).
// Their transforms are ITK's, mapping points of the fixed image to the moving image in LPS
// millimetres: EulerTransform (ITK's Euler3DTransform), SimilarityTransform
// (Similarity3DTransform), AffineTransform (an affine matrix row by row, then the translation)
// and TranslationTransform, each about its CenterOfRotationPoint.

// elastix's two formats: entries "(Name value ...)", or TOML (elastixTomlFile.h).
enum class ElastixFormat { Text, Toml };

// Whether the text's first entry, past blank lines and "//" comments, opens with '('.
bool isElastixParameterText(const std::string& text);

// The format of the text of an elastix file; nothing for a text in neither format.
std::optional<ElastixFormat> elastixFormatOf(const std::string& text);

// One file's own transform, and the file of the transform it starts from.
struct ElastixFile {
    // Its type is elastix's name ("EulerTransform").
    ItkTransform transform;
    // The initial transform's file name as written; empty for "NoInitialTransform".
    std::string initialFile;
    // HowToCombineTransforms "Add": the map is T0(x) + T1(x) - x, not T1(T0(x)).
    bool addsInitial = false;
};

// Reads the file whose text is `text`, in `format`.  Nothing, with *refusal written, for a
// non-linear, unknown or 2-D transform, parameters in a binary file, a transform computed without
// the images' direction cosines, an initial transform given by its place in a list rather than a
// file, a way of combining that elastix does not know, or a malformed file.
std::optional<ElastixFile> readElastixFile(const std::string& text, ElastixFormat format,
                                           Refusal* refusal);
