#include "render/equalize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

namespace {

// How the elements of a sample buffer are read.
struct ElementType {
    int bits;
    bool isSigned;

    size_t patterns() const { return size_t(1) << bits; }
    int32_t lowest() const { return isSigned ? -(int32_t(1) << (bits - 1)) : 0; }
    int32_t highest() const { return lowest() + int32_t(patterns()) - 1; }
    int32_t valueOf(size_t pattern) const {
        const bool negative = isSigned && pattern >= patterns() / 2;
        return int32_t(pattern) - (negative ? int32_t(patterns()) : 0);
    }
};

// The import stores one byte per sample only for 8 bits allocated; a negative smallest
// value can only come from a signed scalar type stored with all its bits.
ElementType ElementTypeOf(const Equalize::Samples& samples) {
    return {samples.nbitsalloc == 8 ? 8 : 16, samples.umin < 0};
}

size_t SampleCount(int dimx, int dimy, int dimz) {
    if (dimx <= 0 || dimy <= 0 || dimz <= 0) {
        return 0;
    }
    return size_t(dimx) * size_t(dimy) * size_t(dimz);
}

size_t SampleCount(const Equalize::Samples& samples) {
    return SampleCount(samples.dimx, samples.dimy, samples.dimz);
}

// The largest equalized value, 2^nbitsalloc - 1. Bit depths beyond 32 are cut so that every
// equalized value still fits an unsigned 32-bit entry.
double TopLevel(int nbitsalloc) {
    return std::ldexp(1.0, std::clamp(nbitsalloc, 0, 32)) - 1.0;
}

// Neighbouring samples often hold the same value, as in the background of a scan, and an
// increment of a count must wait for the previous increment of that count: samples take turns
// among this many tables, so that neighbours rarely wait for each other.
const size_t kInterleavedTables = 4;

// One count per bit pattern the element can hold, so that no sample value, whatever the
// record claims about its range, indexes outside the counts.
template <typename Element>
std::vector<uint32_t> CountPatterns(const Element* volume, size_t count) {
    const size_t patterns = size_t(1) << (8 * sizeof(Element));
    std::vector<uint32_t> tables(kInterleavedTables * patterns, 0);
    size_t i = 0;
    for (; i + kInterleavedTables <= count; i += kInterleavedTables) {
        for (size_t table = 0; table < kInterleavedTables; ++table) {
            ++tables[table * patterns + volume[i + table]];
        }
    }
    for (; i < count; ++i) {
        ++tables[volume[i]];
    }
    std::vector<uint32_t> counts(tables.begin(), tables.begin() + patterns);
    for (size_t table = 1; table < kInterleavedTables; ++table) {
        for (size_t pattern = 0; pattern < patterns; ++pattern) {
            counts[pattern] += tables[table * patterns + pattern];
        }
    }
    return counts;
}

std::vector<uint32_t> CountPatterns(const Equalize::Samples& samples, ElementType type) {
    const size_t count = SampleCount(samples);
    if (type.bits == 8) {
        return CountPatterns(reinterpret_cast<const uint8_t*>(samples.buffer), count);
    }
    return CountPatterns(reinterpret_cast<const uint16_t*>(samples.buffer), count);
}

// Entry j counts the samples of value type.lowest() + j: the negative values of a signed
// type own the upper half of the bit patterns.
std::vector<uint32_t> CountsByValue(std::vector<uint32_t> byPattern, ElementType type) {
    if (type.isSigned) {
        std::rotate(byPattern.begin(), byPattern.begin() + byPattern.size() / 2, byPattern.end());
    }
    return byPattern;
}

uint64_t CountOfSmallestValuePresent(const std::vector<uint32_t>& counts) {
    const auto first = std::find_if(counts.begin(), counts.end(), [](uint32_t c) { return c; });
    return first == counts.end() ? 0 : *first;
}

// The division comes before the multiplication and the product is truncated, not rounded:
// (cdf - cdfmin) / (total - cdfmin) * topLevel. A value below the smallest value present
// (cdf 0) would give a negative level; it is 0, so that a threshold below every sample
// stays at the bottom of the scale.
unsigned int EqualizedLevel(uint64_t cdf, uint64_t cdfmin, uint64_t total, double topLevel) {
    if (cdf == 0 || total == cdfmin) {
        return 0;
    }
    const double quotient = double(int64_t(cdf - cdfmin)) / double(int64_t(total - cdfmin));
    return static_cast<unsigned int>(topLevel * quotient);
}

// Writes `length` entries of the map, entry k for the value base + k. countsByValue[j]
// counts the value lowest + j; values past its end have no samples.
void FillMap(const std::vector<uint32_t>& countsByValue, int64_t lowest, int64_t base,
             size_t length, double topLevel, unsigned int* map) {
    const uint64_t total = std::accumulate(countsByValue.begin(), countsByValue.end(), uint64_t(0));
    const uint64_t cdfmin = CountOfSmallestValuePresent(countsByValue);
    const size_t firstIndex = size_t(base - lowest);
    uint64_t cdf = std::accumulate(
        countsByValue.begin(), countsByValue.begin() + std::min(firstIndex, countsByValue.size()),
        uint64_t(0));
    for (size_t k = 0; k < length; ++k) {
        if (firstIndex + k < countsByValue.size()) {
            cdf += countsByValue[firstIndex + k];
        }
        map[k] = EqualizedLevel(cdf, cdfmin, total, topLevel);
    }
}

int32_t MapTop(const Equalize::Samples& samples) {
    return std::clamp(samples.umax, Equalize::MapBase(samples), ElementTypeOf(samples).highest());
}

template <typename Texel>
std::vector<Texel> TexelTable(const Equalize::Samples& samples, const unsigned int* map) {
    const ElementType type = ElementTypeOf(samples);
    std::vector<Texel> table(type.patterns());
    for (size_t pattern = 0; pattern < table.size(); ++pattern) {
        table[pattern] = Texel(map[Equalize::MapIndex(samples, type.valueOf(pattern))]);
    }
    return table;
}

template <typename Element, typename Texel>
void RemapThroughTable(const Element* volume, size_t count, const std::vector<Texel>& table,
                       Texel* texels) {
    for (size_t i = 0; i < count; ++i) {
        texels[i] = table[volume[i]];
    }
}

} // namespace

void Equalize::EqualizeHistogram(int dimx, int dimy, int dimz, const uint16_t* volume,
                                 int nbitsalloc, uint32_t umax, unsigned int** histogram) {
    const std::vector<uint32_t> counts = CountPatterns(volume, SampleCount(dimx, dimy, dimz));
    const size_t length = size_t(umax) + 1;
    *histogram = new unsigned int[length];
    FillMap(counts, 0, 0, length, TopLevel(nbitsalloc), *histogram);
}

void Equalize::EqualizeVolume(const Samples& samples, unsigned int** histogram) {
    const ElementType type = ElementTypeOf(samples);
    const std::vector<uint32_t> counts = CountsByValue(CountPatterns(samples, type), type);
    const size_t length = MapLength(samples);
    *histogram = new unsigned int[length];
    FillMap(counts, type.lowest(), MapBase(samples), length, TopLevel(LevelBits(samples)),
            *histogram);
}

void Equalize::RemapVolume(const Samples& samples, const unsigned int* map, uint16_t* texels) {
    Remapper<uint16_t>(samples, map).Remap(samples, texels);
}

void Equalize::RemapVolume(const Samples& samples, const unsigned int* map, uint8_t* texels) {
    Remapper<uint8_t>(samples, map).Remap(samples, texels);
}

template <typename Texel>
Equalize::Remapper<Texel>::Remapper(const Samples& volume, const unsigned int* map)
    : table_(TexelTable<Texel>(volume, map)) {}

template <typename Texel>
void Equalize::Remapper<Texel>::Remap(const Samples& piece, Texel* texels) const {
    const size_t count = SampleCount(piece);
    if (ElementTypeOf(piece).bits == 8) {
        RemapThroughTable(reinterpret_cast<const uint8_t*>(piece.buffer), count, table_, texels);
    } else {
        RemapThroughTable(reinterpret_cast<const uint16_t*>(piece.buffer), count, table_, texels);
    }
}

template class Equalize::Remapper<uint16_t>;
template class Equalize::Remapper<uint8_t>;

int32_t Equalize::MapBase(const Samples& samples) {
    const ElementType type = ElementTypeOf(samples);
    return type.isSigned ? std::max(samples.umin, type.lowest()) : 0;
}

uint32_t Equalize::MapLength(const Samples& samples) {
    return uint32_t(MapTop(samples) - MapBase(samples)) + 1;
}

uint32_t Equalize::MapIndex(const Samples& samples, int value) {
    const int32_t base = MapBase(samples);
    return uint32_t(std::clamp(value, base, MapTop(samples)) - base);
}

int Equalize::LevelBits(const Samples& samples) {
    return ElementTypeOf(samples).bits;
}
