#pragma once

#include "registration/elastixParameterFile.h"
#include "registration/itkLinearTransforms.h"

#include <optional>
#include <string>

// An elastix transform with the transforms it starts from.  elastix writes one file per stage of
// a registration (a rigid stage, then an affine one); each names the file of the stage before in
// InitialTransformParameterFileName, and the transform of the whole chain is T1(T0(x)), or
// T0(x) + T1(x) - x for HowToCombineTransforms "Add".

// Files of one chain at most; elastix writes one per stage, a handful.
constexpr size_t kLongestElastixChain = 16;

// Reads the transform of `text`, the text in `format` of the elastix file at `path`, and of each
// file it starts from, whichever its format.  An initial file is looked for as elastix looks for
// it, by the name as written (from the working directory when relative), then next to the file that
// names it; and, since elastix writes names that break when its output folder is moved, by the
// name's last part next to that file.  The type names each transform and, after the first, its file
// ("EulerTransform after TranslationTransform of out/TransformParameters.0.txt").  Nothing, with
// one line on standard error naming the file at `path`, the file at fault and the reason,
// when a file of the chain is refused, missing, not an elastix file, or already in the chain, or
// when the chain runs longer than kLongestElastixChain files.
std::optional<ItkTransform> readElastixTransform(const std::string& text, ElastixFormat format,
                                                 const char* path);
