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

// Converts length bytes of samples from source into destination, which may be the same bytes:
// 8-bit samples unchanged; 16-bit samples composed from their little-endian bytes with the bits
// above the stored ones cleared and without sign extension, so that a negative value keeps its
// two's-complement pattern. umin and umax are widened to the values met, as the scalar type
// reads them (UINT8, INT8, UINT16; any other type reads as INT16). A volume converted piece by
// piece gives the same samples and range as one converted whole.
void convertSamples(const SampleFormat& format, const unsigned char* source, size_t length,
                    char* destination, int32_t* umin, int32_t* umax);
