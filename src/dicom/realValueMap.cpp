#include "dicom/realValueMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <type_traits>

namespace {

using PF = gdcm::PixelFormat;

const double kLargestSample = 65535.0;

// One stored value as a number: 16-bit values after the bits rule, wider ones as they are.
template <typename T> class StoredValues {
  public:
    StoredValues(const SampleFormat& format, const char* values) : values_(values) {
        if (sizeof(T) == 2 && format.nbitsstored > 0 && format.nbitsstored < 16)
            unusedBits_ = 16 - format.nbitsstored;
    }

    double operator[](size_t i) const {
        T value;
        std::memcpy(&value, values_ + i * sizeof(T), sizeof(T));
        if constexpr (sizeof(T) == 2) {
            if (unusedBits_ > 0)
                return fitStoredBits(value);
        }
        return static_cast<double>(value);
    }

  private:
    // Unsigned values lose the bits above the stored ones; signed ones get their top stored bit
    // copied into them.
    double fitStoredBits(T value) const {
        const uint16_t raised = static_cast<uint16_t>(static_cast<uint16_t>(value) << unusedBits_);
        if constexpr (std::is_signed<T>::value)
            return static_cast<int16_t>(raised) >> unusedBits_;
        return raised >> unusedBits_;
    }

    const char* values_;
    int unusedBits_ = 0;
};

// The finite real values of a volume, and whether its stored values can all keep their value:
// integers under one positive rescale whose range fits in 16 bits.
struct ValueSpan {
    double smallestReal = std::numeric_limits<double>::infinity();
    double largestReal = -std::numeric_limits<double>::infinity();
    double smallestStored = std::numeric_limits<double>::infinity();
    double largestStored = -std::numeric_limits<double>::infinity();
    size_t nonFinite = 0;
    bool any() const { return smallestReal <= largestReal; }
};

template <typename T>
ValueSpan spanOf(const StoredValues<T>& values, size_t valuesPerSlice,
                 const std::vector<SliceRescale>& slices) {
    ValueSpan span;
    for (size_t k = 0; k < slices.size(); ++k) {
        const SliceRescale rescale = slices[k];
        for (size_t i = k * valuesPerSlice; i < (k + 1) * valuesPerSlice; ++i) {
            const double stored = values[i];
            const double real = rescale.slope * stored + rescale.intercept;
            if (!std::isfinite(real)) {
                ++span.nonFinite;
                continue;
            }
            span.smallestReal = std::min(span.smallestReal, real);
            span.largestReal = std::max(span.largestReal, real);
            span.smallestStored = std::min(span.smallestStored, stored);
            span.largestStored = std::max(span.largestStored, stored);
        }
    }
    return span;
}

bool shareOneRescale(const std::vector<SliceRescale>& slices) {
    return std::all_of(slices.begin(), slices.end(), [&](const SliceRescale& s) {
        return s.slope == slices.front().slope && s.intercept == slices.front().intercept;
    });
}

bool isIntegerFormat(const SampleFormat& format) {
    return format.stype != PF::FLOAT32 && format.stype != PF::FLOAT64;
}

// Integers under one positive rescale whose range fits in 16 bits keep their value: sample =
// stored value - smallest stored value. Every other volume spreads its real range over all 16
// bits.
RealValueMap mapOf(const SampleFormat& format, const ValueSpan& span,
                   const std::vector<SliceRescale>& slices) {
    if (!span.any())
        return {};
    const SliceRescale one = slices.front();
    if (isIntegerFormat(format) && shareOneRescale(slices) && one.slope > 0 &&
        span.largestStored - span.smallestStored <= kLargestSample)
        return {one.slope, one.slope * span.smallestStored + one.intercept};
    // Each end divided first, so that the widest range of doubles still gives a finite slope;
    // a range too narrow for any slope keeps every sample at 0.
    const double slope = span.largestReal / kLargestSample - span.smallestReal / kLargestSample;
    if (!(slope > 0))
        return {1.0, span.smallestReal};
    return {slope, span.smallestReal};
}

// Each sample is written after its stored value was read, and lies in front of the stored
// values still to be read, so that the samples may overwrite the stored values.
template <typename T>
void writeSamples(const StoredValues<T>& values, size_t valuesPerSlice,
                  const std::vector<SliceRescale>& slices, const RealValueMap& map, char* samples,
                  MappedSamples* result) {
    uint16_t smallest = std::numeric_limits<uint16_t>::max();
    uint16_t largest = 0;
    for (size_t k = 0; k < slices.size(); ++k) {
        const SliceRescale rescale = slices[k];
        for (size_t i = k * valuesPerSlice; i < (k + 1) * valuesPerSlice; ++i) {
            const double real = rescale.slope * values[i] + rescale.intercept;
            const double position = std::isfinite(real) ? (real - map.intercept) / map.slope : 0.0;
            // Rounded to the nearest sample: the position is never negative.
            const uint16_t sample =
                static_cast<uint16_t>(std::clamp(position, 0.0, kLargestSample) + 0.5);
            std::memcpy(samples + 2 * i, &sample, 2);
            smallest = std::min(smallest, sample);
            largest = std::max(largest, sample);
        }
    }
    if (valuesPerSlice > 0 && !slices.empty()) {
        result->smallest = smallest;
        result->largest = largest;
    }
}

template <typename T>
MappedSamples mapValues(const SampleFormat& format, const char* storedValues, char* samples,
                        size_t valuesPerSlice, const std::vector<SliceRescale>& slices) {
    const StoredValues<T> values(format, storedValues);
    const ValueSpan span = spanOf(values, valuesPerSlice, slices);
    MappedSamples result;
    result.map = mapOf(format, span, slices);
    result.nonFinite = span.nonFinite;
    writeSamples(values, valuesPerSlice, slices, result.map, samples, &result);
    return result;
}

} // namespace

size_t storedValueBytes(const SampleFormat& format) {
    switch (format.stype) {
    case PF::UINT16:
    case PF::INT16:
        return 2;
    case PF::UINT32:
    case PF::INT32:
    case PF::FLOAT32:
        return 4;
    case PF::FLOAT64:
        return 8;
    default:
        return 0;
    }
}

MappedSamples mapToSixteenBits(const SampleFormat& format, char* storedValues,
                               size_t valuesPerSlice, const std::vector<SliceRescale>& slices) {
    return mapToSixteenBits(format, storedValues, storedValues, valuesPerSlice, slices);
}

MappedSamples mapToSixteenBits(const SampleFormat& format, const char* storedValues, char* samples,
                               size_t valuesPerSlice, const std::vector<SliceRescale>& slices) {
    switch (format.stype) {
    case PF::UINT16:
        return mapValues<uint16_t>(format, storedValues, samples, valuesPerSlice, slices);
    case PF::INT16:
        return mapValues<int16_t>(format, storedValues, samples, valuesPerSlice, slices);
    case PF::UINT32:
        return mapValues<uint32_t>(format, storedValues, samples, valuesPerSlice, slices);
    case PF::INT32:
        return mapValues<int32_t>(format, storedValues, samples, valuesPerSlice, slices);
    case PF::FLOAT32:
        return mapValues<float>(format, storedValues, samples, valuesPerSlice, slices);
    case PF::FLOAT64:
        return mapValues<double>(format, storedValues, samples, valuesPerSlice, slices);
    default:
        return {};
    }
}

void printRealValueMap(const RealValueMap& map) {
    std::cout << "Real value = " << map.slope << " * sample "
              << (std::signbit(map.intercept) ? "- " : "+ ") << std::fabs(map.intercept)
              << std::endl;
}

void reportNonFiniteSamples(const std::string& filename, size_t count) {
    if (count == 0)
        return;
    std::cerr << count << (count == 1 ? " sample is" : " samples are")
              << " not finite (NaN or infinite) and counted as the smallest value in: " << filename
              << std::endl;
}
