#pragma once

#include <cstdint>
#include <string>

#include <gdcmTransferSyntax.h>

#include "dicom/dicomHeader.h"
#include "dicom/sampleConversion.h"
#include "platform/guardedMapping.h"

// The fast path of raw little-endian samples: their Pixel Data value is located in the file,
// the library interprets the file without it, and the samples are read straight from the file
// into the record's buffer and converted there, so that the volume is never held twice.

// Raw little-endian samples can be converted straight from the value's bytes; every other
// encoding (big endian, RLE, the JPEG family) is decoded by the library first.
bool holdsRawLittleEndian(const gdcm::TransferSyntax& syntax);

// Where a file's raw samples lie, and the file's bytes without them: the Pixel Data value left
// out and its length rewritten to 0. The library interprets those bytes exactly as the whole
// file, the elements after the samples included, but reads no samples.
struct RawPixelData {
    uint64_t valueStart = 0;
    uint32_t length = 0;
    std::string withoutSamples;
};

// False when the samples are not raw little-endian ones of defined length right where the
// header's parse stopped: the library then reads the whole file.
bool locateRawPixelData(const std::string& filename, const DicomHeader& header,
                        RawPixelData* found);

// Where the raw samples of a file lie and how they are stored, once the image around them has
// been read; the samples themselves are read later, by readRawSamples.
struct RawSamples {
    bool inFile = false;
    uint64_t offset = 0;   // of the Pixel Data value in the file
    uint32_t length = 0;   // of that value, as its element header gives it
    uint64_t expected = 0; // bytes that the image's grid needs
    SampleFormat format;
};

// The raw samples read straight from the file into a new buffer of raw.length bytes and
// converted there, widening umin and umax. Where they lie comes from the file's own header,
// which a damaged file can fill with any offset and length: empty when they cannot be read
// (reported, naming the file).
GuardedMapping readRawSamples(const std::string& filename, const RawSamples& raw, int32_t* umin,
                              int32_t* umax);

// The same into destination, which holds the raw.expected bytes that are read of the value:
// one slice of a series. False when they cannot be read (reported, naming the file).
bool readRawSamplesInto(const std::string& filename, const RawSamples& raw, char* destination,
                        int32_t* umin, int32_t* umax);
