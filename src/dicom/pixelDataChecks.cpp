/*
 * Decides whether the Pixel Data of a DICOM file is all there. One test asks whether the value
 * ends inside the file, the other whether it has as many bytes as the image needs. A failed test
 * prints its reason with the file's name and returns false.
 */
#include "dicom/pixelDataChecks.h"

#include <algorithm>
#include <iostream>

#include <gdcmByteValue.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmSystem.h>

namespace {

// Bytes that the Pixel Data value takes in the file: the raw samples, or the fragments of an
// encapsulated value with their item headers and the closing delimiter.
uint64_t encodedLength(const gdcm::DataElement& pixelData) {
    if (const gdcm::ByteValue* raw = pixelData.GetByteValue())
        return static_cast<uint32_t>(raw->GetLength());
    if (const gdcm::SequenceOfFragments* fragments = pixelData.GetSequenceOfFragments())
        return static_cast<uint32_t>(fragments->ComputeLength());
    return 0;
}

} // namespace

uint64_t expectedByteCount(const gdcm::Image& image, uint16_t nbitsalloc) {
    const uint64_t frames =
        image.GetNumberOfDimensions() == 3 ? std::max(image.GetDimension(2), 1u) : 1u;
    // The first factor is widened so that the whole product is computed in 64 bits: 512 x 512 x 1
    // frame x 16 bits / 8 = 524288 bytes.
    return uint64_t{image.GetDimension(0)} * image.GetDimension(1) * frames * nbitsalloc / 8;
}

bool endsWithinFile(const std::string& filename, uint64_t valueStart, uint64_t valueLength,
                    uint64_t fileSize) {
    // Subtracting after the first test avoids a sum that could overflow: with 1000 bytes and a
    // start of 900, a length of 100 passes and 101 fails.
    if (valueStart <= fileSize && valueLength <= fileSize - valueStart)
        return true;
    std::cerr << "Pixel Data cut short by the end of: " << filename << std::endl;
    return false;
}

bool isPixelDataComplete(const std::string& filename, const gdcm::TransferSyntax& syntax,
                         const gdcm::DataElement& pixelData,
                         const std::optional<uint64_t>& valueStart) {
    // A deflated data set is compressed in the file, so its value's length can't be measured
    // against the file's size.
    if (syntax == gdcm::TransferSyntax::DeflatedExplicitVRLittleEndian || !valueStart)
        return true;
    return endsWithinFile(filename, *valueStart, encodedLength(pixelData),
                          gdcm::System::FileSize(filename.c_str()));
}

bool isLongEnough(const std::string& filename, uint64_t length, uint64_t expected) {
    if (length >= expected)
        return true;
    std::cerr << "Pixel Data too short (" << length << " of " << expected
              << " bytes) in: " << filename << std::endl;
    return false;
}
