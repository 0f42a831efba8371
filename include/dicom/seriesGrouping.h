#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dicom/folderScan.h"

// The images of a folder grouped by Series Instance UID, and the one series that an import
// takes: the only one, or the one that FOLDER@SERIES names by its Series Number or its Series
// Instance UID.

// The slices of the chosen series in the order of their files. Nothing when the folder holds no
// image, when it holds several series and none is named, or when the name matches no series or
// several: a line on standard error says why, each series then gets a line of its own (Series
// Number, Modality, Series Description, number of images, Series Instance UID), and a last line
// says how to choose one.
std::optional<std::vector<SliceHeader>> chooseSeries(const std::string& folder,
                                                     const std::vector<SliceHeader>& images,
                                                     const std::optional<std::string>& series);
