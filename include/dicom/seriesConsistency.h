#pragma once

#include <string>
#include <vector>

#include "dicom/folderScan.h"

// Whether the slices of one series can be stacked into one volume: single frames of the same
// size, pixel format and orientation, each with its position. When they cannot, one line on
// standard error names the folder and the reason.
bool slicesAgree(const std::string& folder, const std::vector<SliceHeader>& slices);

// Direction cosines of two slices that differ by no more than this are the same orientation:
// scanners write them with at least six decimals.
const double kOrientationTolerance = 1e-4;
