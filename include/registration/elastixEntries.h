#pragma once

#include <map>
#include <string>
#include <vector>

// The entries of an elastix parameter file, whichever its format, by name: each value a word as
// elastix's text format writes it, a string or a truth value in its quotes ("\"EulerTransform\"",
// "\"true\""), a number without, so that "3" is told from 3.
using ElastixEntries = std::map<std::string, std::vector<std::string>>;
