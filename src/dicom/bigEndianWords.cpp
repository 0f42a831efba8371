/*
 * Swaps the 16-bit halves of each 32-bit sample in place, for explicit big-endian images only:
 * bytes 2 3 0 1 become 0 1 2 3.
 */
#include "dicom/bigEndianWords.h"

#include <cstring>

#include <gdcmTransferSyntax.h>

void mendBigEndianWords(const gdcm::Image& image, uint16_t nbitsalloc, char* samples,
                        uint64_t length) {
    if (nbitsalloc != 32 || image.GetTransferSyntax() != gdcm::TransferSyntax::ExplicitVRBigEndian)
        return;
    // One to three bytes left over at the end stay untouched.
    for (uint64_t at = 0; at + 4 <= length; at += 4) {
        char halves[4];
        std::memcpy(halves, samples + at, 4);
        std::memcpy(samples + at, halves + 2, 2);
        std::memcpy(samples + at + 2, halves, 2);
    }
}
