/*
 * Turns down images that the volume record or the later steps cannot take, with one line on
 * standard error that names the file and the offending value. describeImage checks validity and
 * size before it builds the report, but asks for a supported format last, so the header of an
 * unsupported image is still printed.
 */
#include "dicom/imageSupport.h"

#include <cstdint>
#include <iostream>
#include <limits>

bool isValidPixelFormat(const std::string& filename, const gdcm::PixelFormat& format) {
    if (format.IsValid())
        return true;
    std::cerr << "Unsupported pixel format (" << format.GetBitsAllocated()
              << " bits allocated) in: " << filename << std::endl;
    return false;
}

bool fitsRecord(const std::string& filename, const gdcm::Image& image) {
    // The record keeps each dimension in 16 bits, so 65535 samples along an axis pass and 65536 do
    // not.
    for (unsigned int i = 0; i < image.GetNumberOfDimensions() && i < 3; ++i) {
        if (image.GetDimension(i) > std::numeric_limits<uint16_t>::max()) {
            std::cerr << "Unsupported image size (" << image.GetDimension(i)
                      << " samples along one axis) in: " << filename << std::endl;
            return false;
        }
    }
    if (image.GetBufferLength() > std::numeric_limits<uint32_t>::max()) {
        std::cerr << "Unsupported image size (" << image.GetBufferLength()
                  << " bytes of samples) in: " << filename << std::endl;
        return false;
    }
    return true;
}

// A single file counts as one slice. The size of one slice is checked first, which also bounds the
// product below.
bool fitsSeries(const std::string& filename, const gdcm::Image& image, size_t slices) {
    if (!fitsRecord(filename, image))
        return false;
    if (slices > std::numeric_limits<uint16_t>::max()) {
        std::cerr << "Unsupported image size (" << slices
                  << " slices) in the series of: " << filename << std::endl;
        return false;
    }
    // With one slice under 2^32 bytes and at most 65535 slices, the product stays under 2^48 and
    // cannot wrap in 64 bits. Slices of 524288 bytes pass up to 8191 of them; 8192 make 4294967296
    // bytes, one over the limit.
    if (image.GetBufferLength() * slices > std::numeric_limits<uint32_t>::max()) {
        std::cerr << "Unsupported image size (" << image.GetBufferLength() * slices
                  << " bytes of samples) in the series of: " << filename << std::endl;
        return false;
    }
    return true;
}

bool isSupportedPixelFormat(const std::string& filename, const gdcm::PixelFormat& format) {
    if (format.GetSamplesPerPixel() != 1) {
        std::cerr << "Unsupported samples per pixel (" << format.GetSamplesPerPixel()
                  << ") in: " << filename << std::endl;
        return false;
    }
    const gdcm::PixelFormat::ScalarType stype = format.GetScalarType();
    const bool bytes = stype == gdcm::PixelFormat::UINT8 || stype == gdcm::PixelFormat::INT8;
    const bool words = stype == gdcm::PixelFormat::UINT16 || stype == gdcm::PixelFormat::INT16;
    const bool wide = stype == gdcm::PixelFormat::UINT32 || stype == gdcm::PixelFormat::INT32;
    const uint16_t allocated = format.GetBitsAllocated();
    // Type and allocated width must agree, because later steps such as flipSamples choose their
    // element size from the allocated bits alone. Floating-point types match none of the three
    // pairs.
    if ((bytes && allocated == 8) || (words && allocated == 16) || (wide && allocated == 32))
        return true;
    std::cerr << "Unsupported scalar type " << format.GetScalarTypeAsString() << " in: " << filename
              << std::endl;
    return false;
}
