#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dicom/importIsolation.h"

// What the header of one image in a folder tells the grouping and ordering of its slices,
// read by the library's scanner without any pixel data.
struct SliceHeader {
    std::string file;
    std::string seriesInstanceUid;
    std::string seriesNumber; // as written, without padding; empty when absent
    std::string modality;
    std::string seriesDescription;
    std::optional<std::array<double, 3>> position;    // Image Position (Patient)
    std::optional<std::array<double, 6>> orientation; // Image Orientation (Patient)
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t frames = 1; // Number of Frames; 1 when absent
    uint32_t samplesPerPixel = 1;
    uint32_t bitsAllocated = 0;
    uint32_t bitsStored = 0;
    uint32_t highBit = 0;
    uint32_t pixelRepresentation = 0;
    std::string photometric;
    double slope = 1;
    double intercept = 0;
};

// Lists the files of folder and of its subfolders, each once whatever links lead to it again,
// and reads their headers in a child process run as isolation says, so that a file on which the
// library crashes or hangs fails the import with a line naming it. images receives the images in
// the order of their paths: files that are not DICOM, DICOMDIR files and objects that hold no image
// are left out without a word; an image without a Series Instance UID is left out with a line on
// standard error. False when the headers could not be read (already reported).
bool scanFolder(const ImportIsolation& isolation, const std::string& folder,
                std::vector<SliceHeader>* images);
