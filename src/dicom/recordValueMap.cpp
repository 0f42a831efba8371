/*
 * Turns stored values into 16-bit samples in a volume record and makes the record's format,
 * rescale, length and range describe those samples. The real value mapping that was used is
 * printed, along with the number of values that were not finite.
 */
#include "dicom/recordValueMap.h"

#include <algorithm>
#include <cstdint>

size_t mapIntoRecord(const std::string& filename, const SampleFormat& format,
                     const char* storedValues, size_t valuesPerSlice,
                     const std::vector<SliceRescale>& slices, VolumeRecord* record) {
    const size_t count = valuesPerSlice * slices.size();
    // The buffer must have room for two bytes per value.
    const MappedSamples mapped =
        mapToSixteenBits(format, storedValues, record->buffer, valuesPerSlice, slices);
    printRealValueMap(mapped.map);
    reportNonFiniteSamples(filename, mapped.nonFinite);
    record->nbitsalloc = 16;
    record->nbitsstored = 16;
    record->nhighbit = 15;
    record->slope = static_cast<float>(mapped.map.slope);
    record->intercept = static_cast<float>(mapped.map.intercept);
    record->length = static_cast<uint32_t>(2 * count);
    // Without samples the mapped range means nothing, so the record keeps its own.
    if (count > 0) {
        record->umin = std::min(record->umin, mapped.smallest);
        record->umax = std::max(record->umax, mapped.largest);
    }
    return record->length;
}

size_t mapIntoRecord(const std::string& filename, const SampleFormat& format,
                     const char* storedValues, size_t count, VolumeRecord* record) {
    // The record's rescale is copied into a one-slice list before the call overwrites it.
    return mapIntoRecord(filename, format, storedValues, count,
                         {{record->slope, record->intercept}}, record);
}
