#include "dicom/sampleConversion.h"

#include <algorithm>
#include <cstring>
#include <limits>

// 16-bit samples are composed from little-endian bytes and stored in the machine's order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the sample conversion assumes a "
                                                         "little-endian machine");

namespace {

// The running minimum and maximum of the samples as the scalar type reads them; T is the
// signed or unsigned type of one sample.
template <typename T> void widenRange(T low, T high, int32_t* umin, int32_t* umax) {
    *umin = std::min<int32_t>(*umin, low);
    *umax = std::max<int32_t>(*umax, high);
}

// Copies 8-bit samples unchanged; source and destination may be the same bytes.
template <typename T>
void convertBytes(const unsigned char* source, size_t count, char* destination, int32_t* umin,
                  int32_t* umax) {
    if (count == 0)
        return;
    if (destination != reinterpret_cast<const char*>(source))
        std::memcpy(destination, source, count);
    T low = std::numeric_limits<T>::max();
    T high = std::numeric_limits<T>::min();
    for (size_t i = 0; i < count; ++i) {
        const T value = static_cast<T>(source[i]);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    widenRange(low, high, umin, umax);
}

// Source and destination may be the same bytes, since each sample is read before its element
// is written. The loops run over every sample of the volume, so they stay simple enough for the
// compiler to vectorise.
void convertUnsignedWords(const unsigned char* source, size_t count, unsigned char mask,
                          char* destination, int32_t* umin, int32_t* umax) {
    if (count == 0)
        return;
    const uint16_t wordMask = static_cast<uint16_t>(mask << 8 | 0xff);
    uint16_t* out = reinterpret_cast<uint16_t*>(destination);
    uint16_t low = std::numeric_limits<uint16_t>::max();
    uint16_t high = 0;
    for (size_t i = 0; i < count; ++i) {
        uint16_t element;
        std::memcpy(&element, source + 2 * i, 2);
        element &= wordMask;
        out[i] = element;
        low = std::min(low, element);
        high = std::max(high, element);
    }
    widenRange(low, high, umin, umax);
}

// Shifting the top stored bit into bit 15 and back copies it into every bit above it.
void convertSignedWords(const unsigned char* source, size_t count, int unusedBits,
                        char* destination, int32_t* umin, int32_t* umax) {
    if (count == 0)
        return;
    uint16_t* out = reinterpret_cast<uint16_t*>(destination);
    int16_t low = std::numeric_limits<int16_t>::max();
    int16_t high = std::numeric_limits<int16_t>::min();
    for (size_t i = 0; i < count; ++i) {
        uint16_t element;
        std::memcpy(&element, source + 2 * i, 2);
        const int16_t value =
            static_cast<int16_t>(static_cast<int16_t>(element << unusedBits) >> unusedBits);
        out[i] = static_cast<uint16_t>(value);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    widenRange(low, high, umin, umax);
}

// The bits of a sample's high byte that hold stored bits.
unsigned char storedBitsMask(uint16_t nbitsalloc, uint16_t nbitsstored) {
    const int shift = nbitsalloc > nbitsstored ? nbitsalloc - nbitsstored : 0;
    return static_cast<unsigned char>(0xff >> std::min(shift, 8));
}

// Bits of a signed 16-bit element above its stored ones; a format that claims no stored bits,
// or all of them, has none to fill.
int unusedSignedBits(uint16_t nbitsstored) {
    return nbitsstored == 0 || nbitsstored >= 16 ? 0 : 16 - nbitsstored;
}

} // namespace

bool needsRealValueMap(const SampleFormat& format) {
    switch (format.stype) {
    case gdcm::PixelFormat::UINT32:
    case gdcm::PixelFormat::INT32:
    case gdcm::PixelFormat::FLOAT32:
    case gdcm::PixelFormat::FLOAT64:
        return true;
    default:
        return false;
    }
}

void convertSamples(const SampleFormat& format, const unsigned char* source, size_t length,
                    char* destination, int32_t* umin, int32_t* umax) {
    if (needsRealValueMap(format)) {
        if (destination != reinterpret_cast<const char*>(source) && length > 0)
            std::memcpy(destination, source, length);
    } else if (format.stype == gdcm::PixelFormat::UINT8)
        convertBytes<uint8_t>(source, length, destination, umin, umax);
    else if (format.stype == gdcm::PixelFormat::INT8)
        convertBytes<int8_t>(source, length, destination, umin, umax);
    else if (format.stype == gdcm::PixelFormat::UINT16)
        convertUnsignedWords(source, length / 2,
                             storedBitsMask(format.nbitsalloc, format.nbitsstored), destination,
                             umin, umax);
    else
        convertSignedWords(source, length / 2, unusedSignedBits(format.nbitsstored), destination,
                           umin, umax);
}
