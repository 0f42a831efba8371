#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dicom/sampleConversion.h"

// Volumes whose stored values a 16-bit sample cannot hold as they are: 32-bit integers (RT dose,
// whose Dose Grid Scaling gives the real dose), 32- and 64-bit floats (parametric maps), and
// slices that carry rescale values of their own (PET series). They are brought into unsigned
// 16-bit samples by one linear map over the whole volume,
//     real value = slope * sample + intercept,
// which keeps the order of the real values and spans their range with all 16 bits; integers
// under one rescale whose range fits in 16 bits keep every value exactly. Reorientation,
// equalization and upload then work on the samples as on any other 16-bit volume.

// The real value of a 16-bit sample: slope * sample + intercept, the slope never negative.
struct RealValueMap {
    double slope = 1.0;
    double intercept = 0.0;
};

// The rescale values of one slice: its real value = slope * stored value + intercept.
struct SliceRescale {
    double slope = 1.0;
    double intercept = 0.0;
};

// What the conversion of a volume wrote.
struct MappedSamples {
    RealValueMap map;
    // Stored values that are not finite (NaN, infinities), or whose real value is not: each one
    // counts as the smallest value and becomes sample 0.
    size_t nonFinite = 0;
    // The smallest and largest sample written; both 0 for a volume of no samples.
    int32_t smallest = 0;
    int32_t largest = 0;
};

// Bytes of one stored value of the format: 2, 4 or 8 for the formats that the map takes.
size_t storedValueBytes(const SampleFormat& format);

// Converts a volume in place. storedValues holds slices.size() consecutive slices of
// valuesPerSlice stored values each, decoded (in the machine's byte order), of the format's
// scalar type: UINT16, INT16, UINT32, INT32, FLOAT32 or FLOAT64. Stored values of 16 bits first
// follow the bits rule of convertSamples (bits above the stored ones ignored, signed values
// sign-extended). Slice k's real values are slices[k].slope * stored value +
// slices[k].intercept. On return the first 2 * valuesPerSlice * slices.size() bytes hold the
// unsigned 16-bit samples, in the same order; the bytes after them are left as they are.
//
// For a series, the caller decodes its slices one after the other into one buffer, calls this
// with each slice's rescale values and prints the map (printRealValueMap); a record of the
// result holds 16 bits allocated and stored and the map's slope and intercept.
MappedSamples mapToSixteenBits(const SampleFormat& format, char* storedValues,
                               size_t valuesPerSlice, const std::vector<SliceRescale>& slices);

// The same from stored values that stay as they are into samples elsewhere, which need
// 2 * valuesPerSlice * slices.size() bytes; samples may also be storedValues itself.
MappedSamples mapToSixteenBits(const SampleFormat& format, const char* storedValues, char* samples,
                               size_t valuesPerSlice, const std::vector<SliceRescale>& slices);

// Writes "Real value = <slope> * sample + <intercept>" (or "- <magnitude>" for a negative
// intercept) as one line on standard output.
void printRealValueMap(const RealValueMap& map);

// Writes one line on standard error that names the file and says how many samples were not
// finite; nothing when count is 0.
void reportNonFiniteSamples(const std::string& filename, size_t count);
