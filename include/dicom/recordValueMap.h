#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dicom/realValueMap.h"
#include "dicom/sampleConversion.h"
#include "volume/volumeRecord.h"

// Brings the stored values of slices.size() slices of valuesPerSlice values each into 16-bit
// samples at the record's buffer, which may hold those values, by the one map that each slice's
// rescale values and the values themselves call for (realValueMap), prints the map, and gives
// the record the pixel format of those samples. Returns the bytes that the samples take.
size_t mapIntoRecord(const std::string& filename, const SampleFormat& format,
                     const char* storedValues, size_t valuesPerSlice,
                     const std::vector<SliceRescale>& slices, VolumeRecord* record);

// The same for count stored values under the record's own rescale values.
size_t mapIntoRecord(const std::string& filename, const SampleFormat& format,
                     const char* storedValues, size_t count, VolumeRecord* record);
