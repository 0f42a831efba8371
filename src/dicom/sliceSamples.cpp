#include "dicom/sliceSamples.h"

#include <cstring>
#include <iostream>

#include <gdcmByteValue.h>
#include <gdcmFile.h>
#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmTag.h>

#include "dicom/bigEndianWords.h"
#include "dicom/dicomHeader.h"
#include "dicom/pixelDataChecks.h"
#include "dicom/pixelDataTag.h"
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
    const bool oneFrame = image.GetNumberOfDimensions() == 2 || image.GetDimension(2) <= 1;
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
    if (!holdsOneSlice(file, image, layout) ||
        !isPixelDataComplete(file, image.GetTransferSyntax(), ds.GetDataElement(kPixelData),
                             header.pixelDataValueStart))
        return false;
    if (!child_process::inLibrary(context, [&] { return image.GetBuffer(destination); })) {
        std::cerr << "Could not decode Pixel Data of: " << file << std::endl;
        return false;
    }
    mendBigEndianWords(image, layout.format.nbitsalloc, destination, layout.bytes());
    convertSamples(layout.format, reinterpret_cast<const unsigned char*>(destination),
                   layout.bytes(), destination, umin, umax);
    return true;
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

// Float samples stay as they are: the map over the whole volume brings them into 16 bits.
bool copyFloats(const std::string& file, const FloatPixelData& floats, const SliceLayout& layout,
                char* destination) {
    if (floats.stype != layout.format.stype)
        return unlikeFirstSlice(file);
    const gdcm::ByteValue* value = floats.samples.GetByteValue();
    if (value == nullptr || value->GetPointer() == nullptr) {
        std::cerr << "No Pixel Data in: " << file << std::endl;
        return false;
    }
    if (!isLongEnough(file, value->GetLength(), layout.bytes()))
        return false;
    std::memcpy(destination, value->GetPointer(), layout.bytes());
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
    if (header.floatPixelData)
        return copyFloats(file, *header.floatPixelData, layout, destination);
    if (isFloat(layout.format))
        return unlikeFirstSlice(file);
    RawPixelData raw;
    if (locateRawPixelData(file, header, &raw))
        return readRaw(file, raw, layout, destination, umin, umax);
    return decode(context, file, header, layout, destination, umin, umax);
}
