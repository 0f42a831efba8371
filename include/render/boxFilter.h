#pragma once

#include <array>

// Shrinks volumes whose sample counts exceed what a texture can hold.  Along an axis that is
// too long, each group of neighbouring samples becomes their average (a box filter).  The
// texture made of the result still spans the volume's whole extent, so the renderer shows the
// same volume, sampled more coarsely along that axis.

// Sample counts along x, y and z.
using SampleCounts = std::array<int, 3>;

// Per axis: how many neighbouring samples are averaged into one, and how many remain.
struct BoxReduction {
    SampleCounts factors;
    SampleCounts counts;

    // Whether any axis loses samples.
    bool reduces() const;
};

// The smallest factors that bring every count within `largest` (at least 1): a factor of
// ceil(count / largest) leaves ceil(count / factor) samples.  The last group of an axis whose
// count the factor does not divide holds fewer samples.
BoxReduction reductionWithin(const SampleCounts& counts, int largest);

// Averages, in place, each group of `factor` neighbouring samples along `axis` (0 x, 1 y, 2 z)
// of a block of `counts` samples, x fastest.  The block's first samples then hold the smaller
// block, packed x fastest, and `counts` its counts.  A last group that holds fewer samples
// averages those it holds.  Averages are rounded to the nearest integer, halves up.  Texel is
// uint8_t or uint16_t.
template <typename Texel>
void boxFilterAlong(int axis, int factor, Texel* block, SampleCounts& counts);

// The same along x, then y, then z, each axis by its own factor.
template <typename Texel>
void boxFilter(const SampleCounts& factors, Texel* block, SampleCounts& counts);
