#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dicom/folderScan.h"

// Puts the slices of one series (slicesAgree) in the order of their positions along the slice
// normal, the row direction times the column direction, increasing, and gives the distance
// between neighbouring slices, taken from their positions. Nothing, with one line on standard
// error naming the folder and the reason, when the positions do not make an evenly spaced
// stack: two slices at the same position (several echoes, phases or time points), a gap or an
// uneven step (a missing slice), or steps that leave the normal (a tilted gantry).
std::optional<double> orderSlices(const std::string& folder, std::vector<SliceHeader>* slices);

// Positions closer than this along the normal are the same position, in millimetres.
const double kSamePosition = 1e-3;
// Each step between neighbouring slices may differ from the usual step (their median), and may
// leave the normal, by this fraction of the usual step (about 0.6 degrees of tilt) or by
// kPositionRounding, whichever is larger: scanners round positions to a few decimals.
const double kStepTolerance = 0.01;
const double kPositionRounding = 0.01;
