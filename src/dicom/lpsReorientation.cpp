#include "dicom/lpsReorientation.h"

#include "volume/volumeRecord.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <vector>

namespace {

// Reverses the order of blockCount consecutive blocks of blockSize elements in place, by
// swapping from both ends towards the middle; the middle block of an odd count stays.
template <typename T> void reverseBlocks(T* first, size_t blockCount, size_t blockSize) {
    if (blockCount < 2)
        return;
    for (size_t lo = 0, hi = blockCount - 1; lo < hi; ++lo, --hi)
        std::swap_ranges(first + lo * blockSize, first + (lo + 1) * blockSize,
                         first + hi * blockSize);
}

// Sample counts along x, y, z as the buffer holds them: a single-frame image (0 slices)
// still holds one slice.
struct SampleCounts {
    size_t n[3];
};

SampleCounts countsOf(const uint16_t dims[3]) {
    return {{dims[0], dims[1], std::max<size_t>(dims[2], 1)}};
}

template <typename T> void flipAxis(T* samples, const SampleCounts& c, int axis) {
    const size_t row = c.n[0];
    const size_t slice = c.n[0] * c.n[1];
    if (axis == 0) {
        for (size_t r = 0; r < c.n[1] * c.n[2]; ++r)
            reverseBlocks(samples + r * row, row, 1);
    } else if (axis == 1) {
        for (size_t z = 0; z < c.n[2]; ++z)
            reverseBlocks(samples + z * slice, c.n[1], row);
    } else {
        reverseBlocks(samples, c.n[2], slice);
    }
}

// Writes new sample (x', y', z') from old sample with old axis from[j] at coordinate j'.
template <typename T> void permuteSamples(T* samples, const SampleCounts& c, const int from[3]) {
    const size_t total = c.n[0] * c.n[1] * c.n[2];
    const std::vector<T> old(samples, samples + total);
    const size_t stride[3] = {1, c.n[0], c.n[0] * c.n[1]};
    const size_t sx = stride[from[0]];
    const size_t sy = stride[from[1]];
    const size_t sz = stride[from[2]];
    T* out = samples;
    for (size_t z = 0; z < c.n[from[2]]; ++z)
        for (size_t y = 0; y < c.n[from[1]]; ++y)
            for (size_t x = 0; x < c.n[from[0]]; ++x)
                *out++ = old[x * sx + y * sy + z * sz];
}

// 0 = x (L), 1 = y (P), 2 = z (S); every tie, and a NaN, selects z.
int dominantAxis(const double c[3]) {
    const double a0 = std::fabs(c[0]);
    const double a1 = std::fabs(c[1]);
    const double a2 = std::fabs(c[2]);
    if (a0 > a1 && a0 > a2)
        return 0;
    if (a1 > a0 && a1 > a2)
        return 1;
    return 2;
}

void flipSamples(const uint16_t dims[3], uint16_t nbitsalloc, char* samples, int axis) {
    const SampleCounts counts = countsOf(dims);
    if (nbitsalloc == 8)
        flipAxis(reinterpret_cast<uint8_t*>(samples), counts, axis);
    else
        flipAxis(reinterpret_cast<uint16_t*>(samples), counts, axis);
}

// New axis j is the old axis whose direction follows patient axis j (L, P, S). The spacings
// pass through single precision.
void permuteIntoLps(uint16_t dims[3], double space[3], double dircos[3][3], double axes[3][3],
                    uint16_t nbitsalloc, char* samples, const int patientAxes[3]) {
    int from[3];
    for (int i = 0; i < 3; ++i)
        from[patientAxes[i]] = i;
    const char letters[] = "LPS";
    std::cout << letters[patientAxes[0]] << letters[patientAxes[1]] << letters[patientAxes[2]]
              << std::endl;

    const SampleCounts counts = countsOf(dims);
    if (nbitsalloc == 8)
        permuteSamples(reinterpret_cast<uint8_t*>(samples), counts, from);
    else
        permuteSamples(reinterpret_cast<uint16_t*>(samples), counts, from);

    double oldSpace[3];
    double oldDircos[3][3];
    double oldAxes[3][3];
    std::copy(space, space + 3, oldSpace);
    std::copy(&dircos[0][0], &dircos[0][0] + 9, &oldDircos[0][0]);
    std::copy(&axes[0][0], &axes[0][0] + 9, &oldAxes[0][0]);
    for (int j = 0; j < 3; ++j) {
        dims[j] = static_cast<uint16_t>(counts.n[from[j]]);
        space[j] = static_cast<float>(oldSpace[from[j]]);
        std::copy(oldDircos[from[j]], oldDircos[from[j]] + 3, dircos[j]);
        std::copy(oldAxes[from[j]], oldAxes[from[j]] + 3, axes[j]);
    }
}

// Once the samples along an axis are reversed, sample 0 is the one that lay at the far end,
// and the axis runs the other way.
void reversePlacement(double first[3], double axis[3], double spacing, size_t count) {
    const double length = spacing * static_cast<double>(count - 1);
    for (int c = 0; c < 3; ++c) {
        first[c] += axis[c] * length;
        axis[c] = -axis[c];
    }
}

} // namespace

void reorientToLps(uint16_t dims[3], double space[3], double dircos[3][3], double first[3],
                   double axes[3][3], uint16_t nbitsalloc, char* samples) {
    std::cout << "Reorient the samples in LPS-reference ..." << std::endl;
    const bool movable = nbitsalloc == 8 || nbitsalloc == 16;
    int patientAxes[3];
    unsigned int code = 0;
    for (int i = 0; i < 3; ++i) {
        patientAxes[i] = dominantAxis(dircos[i]);
        double& dominant = dircos[i][patientAxes[i]];
        if (dominant < 0) {
            dominant = -dominant;
            if (movable) {
                flipSamples(dims, nbitsalloc, samples, i);
                reversePlacement(first, axes[i], space[i], countsOf(dims).n[i]);
            }
        }
        code = code * 4 + static_cast<unsigned int>(patientAxes[i]);
    }
    std::cout << "code = " << code << std::endl;
    if (code == 6)
        return;
    const bool distinctAxes = patientAxes[0] != patientAxes[1] &&
                              patientAxes[1] != patientAxes[2] && patientAxes[0] != patientAxes[2];
    if (movable && distinctAxes)
        permuteIntoLps(dims, space, dircos, axes, nbitsalloc, samples, patientAxes);
}

void turnNegativeSpacings(double space[3], double dircos[3][3]) {
    for (int i = 0; i < 3; ++i) {
        if (space[i] < 0) {
            space[i] = -space[i];
            for (int c = 0; c < 3; ++c)
                dircos[i][c] = -dircos[i][c];
        }
    }
}

void placeSamplesAsStored(const double origin[3], const double dircos[3][3], double first[3],
                          double axes[3][3]) {
    std::copy(origin, origin + 3, first);
    for (int i = 0; i < 3; ++i) {
        const double length = std::sqrt(dircos[i][0] * dircos[i][0] + dircos[i][1] * dircos[i][1] +
                                        dircos[i][2] * dircos[i][2]);
        const bool scalable = length > 0.0 && std::isfinite(length);
        for (int c = 0; c < 3; ++c)
            axes[i][c] = scalable ? dircos[i][c] / length : dircos[i][c];
    }
}

void reorientRecordToLps(VolumeRecord* record) {
    turnNegativeSpacings(record->space, record->dircos);
    placeSamplesAsStored(record->origin, record->dircos, record->first, record->axes);
    reorientToLps(record->dims, record->space, record->dircos, record->first, record->axes,
                  record->nbitsalloc, record->buffer);
}
