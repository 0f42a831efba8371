#pragma once

#include "registration/itkLinearTransforms.h"

#include <optional>
#include <string>

// ITK's text transform files ("#Insight Transform File V1.0"), as the ITK family of
// registration tools writes them: one or several transforms, each a "Transform:" line naming
// its type, then its "Parameters:" and "FixedParameters:".

// Whether a file's text begins with the line of ITK's text transform header.
bool isItkTransformText(const std::string& text);

// Reads every transform of `text`, the text of the file at `path`, and composes them as
// itkTransformOfFile does.  Nothing, with one line on standard error naming the file and the
// reason, for a non-linear or unknown type or a malformed file.
std::optional<ItkTransform> readItkTransform(const std::string& text, const char* path);
