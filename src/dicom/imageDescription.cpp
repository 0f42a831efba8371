#include "dicom/imageDescription.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "dicom/dicomText.h"
#include "dicom/floatPixelData.h"
#include "dicom/headerReport.h"
#include "dicom/imageSupport.h"

namespace {

// The report gives float samples the pixel format that the file stores them in, not the one
// that the library read their image with.
void takeFloatPixelFormat(gdcm::PixelFormat::ScalarType stype, HeaderReport* report) {
    report->nbitsalloc = floatBits(stype);
    report->nbitsstored = report->nbitsalloc;
    report->nhighbit = static_cast<uint16_t>(report->nbitsalloc - 1);
    report->pixelRepresentation = 0;
    report->stype = stype;
    report->scalar = gdcm::PixelFormat(stype).GetScalarTypeAsString();
}

// The header report of a series is its first slice's, as a volume of all its slices.
void stackSlices(const SliceStack& stack, HeaderReport* report) {
    report->numberOfDimensions = 3;
    report->dims[2] = static_cast<uint16_t>(stack.count);
    report->space[2] = stack.spacing;
}

void takeGrid(const HeaderReport& report, VolumeRecord* record) {
    std::copy(report.dims, report.dims + 3, record->dims);
    std::copy(report.origin, report.origin + 3, record->origin);
    std::copy(report.space, report.space + 3, record->space);
    std::copy(&report.dircos[0][0], &report.dircos[0][0] + 9, &record->dircos[0][0]);
}

void takePixelFormatAndRescale(const HeaderReport& report, VolumeRecord* record) {
    record->samples = report.samples;
    record->nbitsalloc = report.nbitsalloc;
    record->nbitsstored = report.nbitsstored;
    record->nhighbit = report.nhighbit;
    record->slope = report.slope;
    record->intercept = report.intercept;
}

// The record keeps a text NUL-terminated in a fixed array, so that it stays a plain block of
// bytes that the import's child hands back whole; a value longer than the array is cut.
template <size_t N> void keepText(const std::optional<std::string>& value, char (&field)[N]) {
    const std::string text = trimmedText(value.value_or(""));
    const size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), length, field);
    field[length] = '\0';
}

} // namespace

bool ImageReading::read(child_process::Context& context, const std::string& filename,
                        const std::string* bytesWithoutSamples) {
    if (bytesWithoutSamples != nullptr) {
        withoutSamples_.str(*bytesWithoutSamples);
        reader_.SetStream(withoutSamples_);
    } else {
        reader_.SetFileName(filename.c_str());
    }
    if (child_process::inLibrary(context, [&] { return reader_.Read(); }))
        return true;
    std::cerr << "Could not read image from: " << filename << std::endl;
    return false;
}

bool describeImage(const std::string& filename, const DicomHeader& header,
                   const ImageReading& reading, const SliceStack* stack, VolumeRecord* record,
                   SampleFormat* format) {
    const gdcm::Image& image = reading.image();
    const gdcm::PixelFormat& pixelFormat = image.GetPixelFormat();
    if (!isValidPixelFormat(filename, pixelFormat) ||
        !fitsSeries(filename, image, stack != nullptr ? stack->count : 1))
        return false;
    HeaderReport report = readHeaderReport(image, reading.dataSet());
    if (header.floatPixelData)
        takeFloatPixelFormat(header.floatPixelData->stype, &report);
    if (stack != nullptr) {
        stackSlices(*stack, &report);
        if (report.seriesDescription)
            std::cout << "Serie Description: " << *report.seriesDescription << std::endl;
    }
    printHeaderReport(report);
    takeGrid(report, record);
    takePixelFormatAndRescale(report, record);
    keepText(header.modality, record->modality);
    keepText(header.frameOfReferenceUid, record->frameuid);
    *format = {report.stype, report.nbitsalloc, report.nbitsstored};
    return isSupportedPixelFormat(filename, pixelFormat);
}
