#pragma once

#include <cstdint>

#include <gdcmImage.h>

// The library (3.0) decodes 32-bit samples of the big-endian syntax as pairs of 16-bit values:
// each half comes out in the machine's order, but the halves stay in the file's order. Swapping
// them back gives the value; samples of other widths or syntaxes are left as they are.
void mendBigEndianWords(const gdcm::Image& image, uint16_t nbitsalloc, char* samples,
                        uint64_t length);
