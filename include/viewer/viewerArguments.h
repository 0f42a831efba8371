#pragma once

#include "render/colourMaps.h"

#include <optional>

// The viewer's arguments after its three files: `--float-colors NAME` (or
// `--float-colors=NAME`) chooses the floating volume's colour map; every other argument is
// left, in its order, for the window toolkit (glutInit).
//
// Takes the option out of argv, moving the arguments after it forward and lowering *argc, and
// puts the last name given in *floatColours.  False, with one line on standard error, when
// the name is missing or names no colour map.
bool takeFloatColoursOption(int* argc, char** argv, std::optional<ColourMap>* floatColours);
