#pragma once

#include <cstddef>
#include <cstdint>

#include <gdcmPixelFormat.h>

// How the samples of a volume are stored: all that their conversion into the volume record
// needs.
struct SampleFormat {
    gdcm::PixelFormat::ScalarType stype = gdcm::PixelFormat::UNKNOWN;
    uint16_t nbitsalloc = 0;
    uint16_t nbitsstored = 0;
};

// Whether a volume of this format needs the one linear map of realValueMap: 32-bit integers and
// floats of 32 or 64 bits. Volumes of 8 and 16 bits under one rescale keep their stored values.
bool needsRealValueMap(const SampleFormat& format);

// Converts length bytes of samples from source into destination, which may be the same bytes:
// 8-bit samples unchanged; 16-bit samples composed from their little-endian bytes, the bits
// above the stored ones ignored: cleared for unsigned samples, filled with the top stored bit
// for signed ones, so that a signed 12-bit -1024 stays -1024 and every negative value is held
// as its 16-bit two's-complement pattern. umin and umax are widened to the values met, as the
// scalar type reads them (UINT8, INT8, UINT16; INT16 and any other 16-bit type read as INT16).
// Values of 32 and 64 bits are copied as they are and leave the range alone: only the map of the
// whole volume (realValueMap) can bring them into 16 bits. A volume converted piece by piece gives
// the same samples and range as one converted whole.
void convertSamples(const SampleFormat& format, const unsigned char* source, size_t length,
                    char* destination, int32_t* umin, int32_t* umax);
