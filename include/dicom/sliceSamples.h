#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dicom/sampleConversion.h"
#include "platform/childProcess.h"

// The samples of one slice of a series, read into their place in the volume: raw little-endian
// samples straight from the file, any other encoding decoded by the library. Runs in the child
// that reads the series, since the library parses each file.
struct SliceLayout {
    uint32_t columns = 0;
    uint32_t rows = 0;
    SampleFormat format;

    size_t bytes() const { return size_t{columns} * rows * (format.nbitsalloc / 8); }
};

// Reads the layout.bytes() bytes of the slice in file into destination, converted as the format
// says, widening umin and umax. False when the file does not hold one slice of that layout
// whole (reported, naming the file).
bool readSliceSamples(child_process::Context& context, const std::string& file,
                      const SliceLayout& layout, char* destination, int32_t* umin, int32_t* umax);
