/*
 * Brings the samples of one file into memory obtained from the caller's SampleMemory, either
 * copying float samples unchanged or converting those that the library holds raw or decodes. Both
 * paths check the length before they ask for memory, so a value that is too short costs no
 * allocation.
 */
#include "dicom/imageSamples.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include <gdcmByteValue.h>

#include "dicom/bigEndianWords.h"
#include "dicom/pixelDataChecks.h"
#include "dicom/pixelDataTag.h"
#include "dicom/rawPixelData.h"

namespace {

// A null data pointer means that the memory was refused. The message is printed here, so callers
// just test the pointer and return.
SampleDestination destinationFor(const std::string& filename, const SampleMemory& memory,
                                 uint64_t length) {
    const SampleDestination destination = memory(length);
    if (destination.data == nullptr)
        std::cerr << "Could not read image from: " << filename << std::endl;
    return destination;
}

bool decode(child_process::Context& context, const std::string& filename, const gdcm::Image& image,
            const SampleDestination& destination) {
    // GetBuffer is given no size and writes the image's whole buffer length, so the capacity test
    // must come first. An image of 524288 bytes with room for 500000 fails here without the
    // library being called.
    if (image.GetBufferLength() <= destination.capacity &&
        child_process::inLibrary(context, [&] { return image.GetBuffer(destination.data); }))
        return true;
    std::cerr << "Could not decode Pixel Data of: " << filename << std::endl;
    return false;
}

} // namespace

bool copyFloatSamples(const std::string& filename, const FloatPixelData& floats, uint64_t expected,
                      const SampleMemory& memory) {
    const gdcm::ByteValue* value = floats.samples.GetByteValue();
    if (value == nullptr || value->GetPointer() == nullptr) {
        std::cerr << "No Pixel Data in: " << filename << std::endl;
        return false;
    }
    if (!isLongEnough(filename, value->GetLength(), expected))
        return false;
    const SampleDestination destination = destinationFor(filename, memory, expected);
    if (destination.data == nullptr)
        return false;
    // Exactly the expected number of bytes is taken, so padding after the last sample is left
    // behind.
    std::memcpy(destination.data, value->GetPointer(), expected);
    return true;
}

// The result points into the data set, which must stay alive and unchanged while it is used.
const gdcm::DataElement* pixelDataOf(const std::string& filename, const gdcm::DataSet& ds) {
    if (ds.FindDataElement(kPixelData))
        return &ds.GetDataElement(kPixelData);
    std::cerr << "No Pixel Data in: " << filename << std::endl;
    return nullptr;
}

bool readLibrarySamples(child_process::Context& context, const std::string& filename,
                        const gdcm::Image& image, const gdcm::DataElement& pixelData,
                        const SampleFormat& format, uint64_t expected, const SampleMemory& memory,
                        int32_t* umin, int32_t* umax) {
    const gdcm::ByteValue* raw = pixelData.GetByteValue();
    // Compressed data lies in fragments and has no single byte value, so it has to be decoded. Raw
    // little-endian data skips the decoder and is converted straight from the data set.
    const bool isRaw = raw != nullptr && holdsRawLittleEndian(image.GetTransferSyntax());
    const uint64_t length =
        isRaw ? static_cast<uint32_t>(raw->GetLength()) : uint64_t{image.GetBufferLength()};
    if (!isLongEnough(filename, length, expected))
        return false;
    const SampleDestination destination = destinationFor(filename, memory, length);
    if (destination.data == nullptr)
        return false;
    // The conversion stops at whichever ends first, samples or memory: 524290 raw bytes with room
    // for 524288 convert 524288.
    const uint64_t converted = std::min(length, destination.capacity);
    if (isRaw) {
        const unsigned char* source = reinterpret_cast<const unsigned char*>(raw->GetPointer());
        convertSamples(format, source, converted, destination.data, umin, umax);
        return true;
    }
    if (!decode(context, filename, image, destination))
        return false;
    // The words must be mended before the conversion reads them as numbers. That conversion then
    // works in place, with source and destination the same memory.
    mendBigEndianWords(image, format.nbitsalloc, destination.data, converted);
    const unsigned char* decoded = reinterpret_cast<const unsigned char*>(destination.data);
    convertSamples(format, decoded, converted, destination.data, umin, umax);
    return true;
}
