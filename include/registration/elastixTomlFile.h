#pragma once

#include "base/refusal.h"
#include "registration/elastixEntries.h"

#include <optional>
#include <string>

// elastix's transform parameter files in TOML (TransformParameters.0.toml), as elastix writes them
// when asked for that format and ITK's elastix wrappers write a file named ".toml": one
// "Name = value" line per entry, a list of values as an array.

// Whether the text's first line, past blank lines and '#' comments, opens with a bare name and
// '=': the start of a TOML key and value, which no other registration file has.
bool isElastixTomlText(const std::string& text);

// Reads the entries of `text`.  Nothing, with *refusal written, for text that is not TOML (with
// its line) or a value that elastix does not write, such as a table, a list within a list, or a
// date.
std::optional<ElastixEntries> readElastixTomlEntries(const std::string& text, Refusal* refusal);
