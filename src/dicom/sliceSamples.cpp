/*
 * Reads the samples of one slice file into its slot of a volume, in the format and size that the
 * first slice set. readSliceSamples takes one of three routes: float pixel data is copied, raw
 * pixel data is read straight from its place in the file, and the rest goes through GDCM. A file
 * that does not fit the layout is refused with a line on the console.
 */
#include "dicom/sliceSamples.h"

#include <iostream>

#include "dicom/dicomHeader.h"
#include "dicom/imageDescription.h"
#include "dicom/imageSamples.h"
#include "dicom/pixelDataChecks.h"
#include "dicom/rawPixelData.h"

namespace {

bool readRaw(const std::string& file, const RawPixelData& raw, const SliceLayout& layout,
             char* destination, int32_t* umin, int32_t* umax) {
    const RawSamples samples{true, raw.valueStart, raw.length, layout.bytes(), layout.format};
    return readRawSamplesInto(file, samples, destination, umin, umax);
}

// A single frame of the slice's size: the scan read the size from the header, the library
// decides from the whole file.
bool holdsOneSlice(const std::string& file, const gdcm::Image& image, const SliceLayout& layout) {
    // 512 x 512 and 512 x 512 x 1 both count as one frame; 512 x 512 x 20 does not. The buffer
    // length also catches another sample width: 262144 bytes at 8 bits where 16 bits need 524288.
    const bool oneFrame = image.GetNumberOfDimensions() == 2 || image.GetDimension(2) <= 1;
    if (oneFrame && image.GetDimension(0) == layout.columns &&
        image.GetDimension(1) == layout.rows && image.GetBufferLength() == layout.bytes())
        return true;
    std::cerr << "Pixel Data does not hold one slice of " << layout.columns << " x " << layout.rows
              << " samples in: " << file << std::endl;
    return false;
}

bool readThroughLibrary(child_process::Context& context, const std::string& file,
                        const DicomHeader& header, const SliceLayout& layout,
                        const SampleMemory& slot, int32_t* umin, int32_t* umax) {
    ImageReading reading;
    if (!reading.read(context, file, nullptr))
        return false;
    const gdcm::DataElement* pixelData = pixelDataOf(file, reading.dataSet());
    // The order matters: the null check guards the dereferences after it, and the size and
    // completeness checks pass before anything is written to the slot. pixelData comes from
    // reading's data set, so reading must stay alive until the samples are read.
    return pixelData != nullptr && holdsOneSlice(file, reading.image(), layout) &&
           isPixelDataComplete(file, reading.image().GetTransferSyntax(), *pixelData,
                               header.pixelDataValueStart) &&
           readLibrarySamples(context, file, reading.image(), *pixelData, layout.format,
                              layout.bytes(), slot, umin, umax);
}

bool isFloat(const SampleFormat& format) {
    return format.stype == gdcm::PixelFormat::FLOAT32 || format.stype == gdcm::PixelFormat::FLOAT64;
}

// A slice whose samples are floats when the first slice's are integers, or the other way round:
// the scan of the headers cannot tell the two apart.
bool unlikeFirstSlice(const std::string& file) {
    std::cerr << "Samples of another pixel format than the first slice's in: " << file << std::endl;
    return false;
}

} // namespace

bool readSliceSamples(child_process::Context& context, const std::string& file,
                      const SliceLayout& layout, char* destination, int32_t* umin, int32_t* umax) {
    DicomHeader header;
    if (!readDicomHeader(context, file, &header)) {
        std::cerr << "Failed to read: " << file << std::endl;
        return false;
    }
    // Ignores the size it is called with and always answers with this slice's place, so the
    // samples land directly in the volume.
    const SampleMemory slot = [&](uint64_t) {
        return SampleDestination{destination, layout.bytes()};
    };
    if (header.floatPixelData) {
        // The float types must match exactly: a FLOAT64 slice in a FLOAT32 series is refused too.
        // This route leaves umin and umax untouched.
        if (header.floatPixelData->stype != layout.format.stype)
            return unlikeFirstSlice(file);
        return copyFloatSamples(file, *header.floatPixelData, layout.bytes(), slot);
    }
    // This slice has no float pixel data, so a float layout cannot be met.
    if (isFloat(layout.format))
        return unlikeFirstSlice(file);
    RawPixelData raw;
    if (locateRawPixelData(file, header, &raw))
        return readRaw(file, raw, layout, destination, umin, umax);
    return readThroughLibrary(context, file, header, layout, slot, umin, umax);
}
