#pragma once

#include <optional>
#include <string>

// A whole token of a text file read as a finite decimal number.  A leading '+', which
// hand-written files may carry, is allowed; trailing text, an empty token and values beyond a
// double are not.
std::optional<double> finiteNumber(const std::string& token);
