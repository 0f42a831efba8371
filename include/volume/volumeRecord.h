#pragma once

#include <cstdint>

// The one description of an imported volume that the whole viewer shares: the import fills it,
// the registration reads its geometry and the renderer draws its samples.
// Sample (x, y, z) is element x + dims[0] * (y + dims[1] * z) of buffer; elements are
// nbitsalloc / 8 bytes wide.  umin and umax must be preset by the caller (umin high,
// umax low: PresetValueRange): the import only lowers and raises them.
struct VolumeRecord {
    uint16_t dims[3];
    double space[3];
    double origin[3];
    double dircos[3][3];
    // Where the samples of buffer lie in the patient frame (LPS, mm), as buffer holds them
    // now: sample (i, j, k) is centred at first + i * space[0] * axes[0] +
    // j * space[1] * axes[1] + k * space[2] * axes[2], each row of axes a unit vector.
    // The reorientation keeps both true to the samples it moves; origin and dircos stay
    // as the file gave them.
    double first[3];
    double axes[3][3];
    // Frame of Reference UID (0020,0052), empty when the file has none.  A fixed array,
    // so that the record is copied whole between the import's child and its caller.
    char frameuid[65];
    uint16_t samples;
    uint16_t nbitsalloc;
    uint16_t nbitsstored;
    uint16_t nhighbit;
    float slope;
    float intercept;
    uint32_t length;
    char* buffer;
    int32_t umin;
    int32_t umax;
    // The Modality (0008,0060) without its padding, NUL-terminated; empty when the file
    // has none.  An array, not a string, so that the record stays a plain block of bytes
    // that the import's child hands back through shared memory.
    char modality[17];
};

// Presets the value range of a record before its import: umax = -2^30 and umin = 2^30, so that
// the first sample sets both.
void PresetValueRange(VolumeRecord* volData);

// Hands back the sample buffer of a record that the import filled: a mapping with a
// page that faults after it, never to be deleted. The viewer keeps its two volumes until it
// ends; tests and tools that import many files release each.
void ReleaseSampleBuffer(VolumeRecord* volData);
