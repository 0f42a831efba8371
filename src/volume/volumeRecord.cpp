/*
 * Prepares a record's value range for a scan and gives up its sample buffer.
 */
#include "volume/volumeRecord.h"

#include "platform/guardedMapping.h"

void PresetValueRange(VolumeRecord* volData) {
    // The range starts inverted, so the first sample compared, if within these limits, becomes
    // both minimum and maximum.
    const int32_t rangeStart = 1 << 30;
    volData->umax = -rangeStart;
    volData->umin = rangeStart;
}

void ReleaseSampleBuffer(VolumeRecord* volData) {
    const GuardedMapping unmappedAsItGoes = GuardedMapping::adopt(volData->buffer, volData->length);
    volData->buffer = nullptr;
}
