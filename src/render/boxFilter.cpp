#include "render/boxFilter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

int groupsOf(int count, int factor) {
    return (count + factor - 1) / factor;
}

size_t productOf(const SampleCounts& counts, int firstAxis, int endAxis) {
    size_t product = 1;
    for (int axis = firstAxis; axis < endAxis; ++axis) {
        product *= size_t(counts[size_t(axis)]);
    }
    return product;
}

} // namespace

bool BoxReduction::reduces() const {
    return std::any_of(factors.begin(), factors.end(), [](int factor) { return factor > 1; });
}

BoxReduction reductionWithin(const SampleCounts& counts, int largest) {
    const int limit = std::max(largest, 1);
    BoxReduction reduction{};
    for (size_t axis = 0; axis < 3; ++axis) {
        reduction.factors[axis] = std::max(groupsOf(counts[axis], limit), 1);
        reduction.counts[axis] = groupsOf(counts[axis], reduction.factors[axis]);
    }
    return reduction;
}

// The block is a run of `outer` layers, each `count` samples along the axis of `stride`
// samples apart.  Working in place is safe because every average is written at or before
// the first sample that any later average reads: the layers and groups only shrink.
template <typename Texel>
void boxFilterAlong(int axis, int factor, Texel* block, SampleCounts& counts) {
    const int count = counts[size_t(axis)];
    if (factor <= 1) {
        return;
    }
    const int groups = groupsOf(count, factor);
    const size_t stride = productOf(counts, 0, axis);
    const size_t outer = productOf(counts, axis + 1, 3);
    for (size_t layer = 0; layer < outer; ++layer) {
        const Texel* in = block + layer * size_t(count) * stride;
        Texel* out = block + layer * size_t(groups) * stride;
        for (int group = 0; group < groups; ++group) {
            const int first = group * factor;
            const int members = std::min(factor, count - first);
            const Texel* firstRow = in + size_t(first) * stride;
            for (size_t i = 0; i < stride; ++i) {
                uint32_t sum = 0;
                for (int k = 0; k < members; ++k) {
                    sum += firstRow[size_t(k) * stride + i];
                }
                out[size_t(group) * stride + i] =
                    Texel((sum + uint32_t(members) / 2) / uint32_t(members));
            }
        }
    }
    counts[size_t(axis)] = groups;
}

template <typename Texel>
void boxFilter(const SampleCounts& factors, Texel* block, SampleCounts& counts) {
    for (int axis = 0; axis < 3; ++axis) {
        boxFilterAlong(axis, factors[size_t(axis)], block, counts);
    }
}

// The texel types of the volume textures.
template void boxFilterAlong<uint8_t>(int, int, uint8_t*, SampleCounts&);
template void boxFilterAlong<uint16_t>(int, int, uint16_t*, SampleCounts&);
template void boxFilter<uint8_t>(const SampleCounts&, uint8_t*, SampleCounts&);
template void boxFilter<uint16_t>(const SampleCounts&, uint16_t*, SampleCounts&);
