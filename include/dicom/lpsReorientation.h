#pragma once

#include <cstdint>

// Rearranges a volume's samples in place so that its axes x, y and z run towards the patient's
// left, posterior and superior (LPS), the sample index growing in that direction, and writes its
// progress to standard output. dims, space and the rows of dircos describe the axes x, y and z
// of the samples (x varying fastest) and are rewritten with them; samples are elements of
// nbitsalloc / 8 bytes, and only 8 and 16 bits are moved. A single-frame image (dims[2] = 0)
// holds one slice. first and axes place the samples in the patient frame (sample (0, 0, 0)
// centred at first, axis i running along the unit vector axes[i], space[i] mm per sample); a
// flip moves first to the far end of the axis and reverses it, the permutation reorders axes.
void reorientToLps(uint16_t dims[3], double space[3], double dircos[3][3], double first[3],
                   double axes[3][3], uint16_t nbitsalloc, char* samples);

// A negative spacing (an RT Dose whose frame offsets decrease, an older file's negative Spacing
// Between Slices) steps against its axis's direction: the direction is turned round and the
// spacing made positive, so that every sample keeps its place and the reorientation sees which
// way the samples run.  Call before placeSamplesAsStored.
void turnNegativeSpacings(double space[3], double dircos[3][3]);

// The patient placement of the samples as the file stores them: first at origin, axes along
// the rows of dircos made unit vectors (a row of length 0 or not finite stays as it is).
void placeSamplesAsStored(const double origin[3], const double dircos[3][3], double first[3],
                          double axes[3][3]);

// All three for a record that the import filled: its negative spacings turned, its samples
// placed as stored and then reoriented towards LPS.
struct VolumeRecord;
void reorientRecordToLps(VolumeRecord* record);
