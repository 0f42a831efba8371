#pragma once

#include <string>
#include <vector>

#include "dicom/folderScan.h"

// Leaves out of the slices of one series every file whose bytes are those of an earlier file
// at the same position: the same slice twice, as a folder holds it when a series was copied
// into it again or a link leads back into it.  What is left keeps its order, and one line on
// standard error names the folder, how many files went and one of them.  Slices at the same
// position whose bytes differ (echoes, phases, time points) all stay, for the stacking to refuse.
void leaveOutSliceCopies(const std::string& folder, std::vector<SliceHeader>* slices);
