/*
 * Reads the samples of one slice into the caller's buffer, which must hold layout.bytes() bytes,
 * and gives their smallest and largest value. The header is read first; it decides whether the
 * samples can be taken straight from the file or have to be decoded by gdcm. Either way a failure
 * returns false.
 */
#include "sliceSamples.h"

#include <iostream>

#include <gdcmFile.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmTag.h>

#include "dicomHeader.h"
#include "pixelDataChecks.h"
#include "rawPixelData.h"

namespace {

const gdcm::Tag kPixelData(0x7fe0, 0x0010);

bool readRaw(const std::string& file, const RawPixelData& raw, const SliceLayout& layout,
             char* destination, int32_t* umin, int32_t* umax) {
    // Both the length found in the file and the length the slice needs are passed on, since the
    // two can differ.
    const RawSamples samples{true, raw.valueStart, raw.length, layout.bytes(), layout.format};
    return readRawSamplesInto(file, samples, destination, umin, umax);
}

// A single frame of the slice's size: the scan read the size from the header, the library
// decides from the whole file.
bool holdsOneSlice(const std::string& file, const gdcm::Image& image, const SliceLayout& layout) {
    // An image of two dimensions has no third one to ask for; one of three dimensions still passes
    // if its depth is 1.
    const bool oneFrame = image.GetNumberOfDimensions() == 2 || image.GetDimension(2) <= 1;
    // The byte count also catches a different sample width or several samples per pixel: 512 x 512
    // samples of 16 bits make 524288 bytes, while three bytes per pixel would make 786432.
    if (oneFrame && image.GetDimension(0) == layout.columns &&
        image.GetDimension(1) == layout.rows && image.GetBufferLength() == layout.bytes())
        return true;
    std::cerr << "Pixel Data does not hold one slice of " << layout.columns << " x " << layout.rows
              << " samples in: " << file << std::endl;
    return false;
}

bool decode(child_process::Context& context, const std::string& file, const DicomHeader& header,
            const SliceLayout& layout, char* destination, int32_t* umin, int32_t* umax) {
    gdcm::ImageReader reader;
    reader.SetFileName(file.c_str());
    // The two gdcm calls that parse and decode the file, Read and GetBuffer, both go through
    // inLibrary with the caller's context.
    if (!child_process::inLibrary(context, [&] { return reader.Read(); })) {
        std::cerr << "Could not read image from: " << file << std::endl;
        return false;
    }
    const gdcm::Image& image = reader.GetImage();
    const gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    if (!ds.FindDataElement(kPixelData)) {
        std::cerr << "No Pixel Data in: " << file << std::endl;
        return false;
    }
    // These checks must precede GetBuffer, which is given a bare pointer and no size: a larger
    // image would be written past the end of the destination.
    if (!holdsOneSlice(file, image, layout) ||
        !isPixelDataComplete(file, image.GetTransferSyntax(), ds.GetDataElement(kPixelData),
                             header.pixelDataValueStart))
        return false;
    // On a failure up to here umin and umax are untouched, but the destination may already hold
    // part of the samples.
    if (!child_process::inLibrary(context, [&] { return image.GetBuffer(destination); })) {
        std::cerr << "Could not decode Pixel Data of: " << file << std::endl;
        return false;
    }
    // Source and destination are the same buffer, so the conversion works in place on what gdcm
    // has just written.
    convertSamples(layout.format, reinterpret_cast<const unsigned char*>(destination),
                   layout.bytes(), destination, umin, umax);
    return true;
}

} // namespace

bool readSliceSamples(child_process::Context& context, const std::string& file,
                      const SliceLayout& layout, char* destination, int32_t* umin, int32_t* umax) {
    DicomHeader header;
    if (!readDicomHeader(context, file, &header)) {
        std::cerr << "Failed to read: " << file << std::endl;
        return false;
    }
    RawPixelData raw;
    // Once raw samples are located, the result of reading them is final: a failure there does not
    // fall back to decoding.
    if (locateRawPixelData(file, header, &raw))
        return readRaw(file, raw, layout, destination, umin, umax);
    return decode(context, file, header, layout, destination, umin, umax);
}
