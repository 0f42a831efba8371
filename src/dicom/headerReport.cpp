/*
 * Collects what the library's image and the raw data set say about a picture in one HeaderReport,
 * and prints such a report to standard output. Geometry and pixel format come from the image;
 * texts, slice location and, where present, the rescale values come from the data set. Printing
 * looks at nothing but the report, so describeImage can change it between the two calls, for float
 * samples or for a series.
 */
#include "dicom/headerReport.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include <gdcmTag.h>

#include "dicom/dicomHeader.h"

namespace {

const gdcm::Tag kSeriesDescription(0x0008, 0x103e);
const gdcm::Tag kPatientName(0x0010, 0x0010);
const gdcm::Tag kPatientId(0x0010, 0x0020);
const gdcm::Tag kSliceLocation(0x0020, 0x1041);
const gdcm::Tag kSliceThickness(0x0018, 0x0050);
const gdcm::Tag kSpacingBetweenSlices(0x0018, 0x0088);
const gdcm::Tag kRescaleSlope(0x0028, 0x1053);
const gdcm::Tag kRescaleIntercept(0x0028, 0x1052);

// Below this magnitude the library's slice spacing is taken as missing.
const double kSmallestSliceSpacing = 1e-7;

// Gives nothing for an absent text, but 0 for a text that does not start with a number. atof stops
// at the first character that does not fit, so "1.5\2.5" gives 1.5.
std::optional<double> numberOf(const gdcm::DataSet& ds, const gdcm::Tag& tag) {
    const std::optional<std::string> text = textOf(ds, tag);
    if (!text)
        return std::nullopt;
    return std::atof(text->c_str());
}

// The library can only give an image of two or three dimensions; one of two counts no slices.
void readDimensions(const gdcm::Image& image, HeaderReport* report) {
    report->numberOfDimensions = image.GetNumberOfDimensions();
    // The narrowing to 16 bits keeps the value because describeImage calls fitsSeries first;
    // without that check 70000 columns would become 4464.
    report->dims[0] = static_cast<uint16_t>(image.GetDimension(0));
    report->dims[1] = static_cast<uint16_t>(image.GetDimension(1));
    if (report->numberOfDimensions == 3)
        report->dims[2] = static_cast<uint16_t>(image.GetDimension(2));
}

void readSpacing(const gdcm::Image& image, const gdcm::DataSet& ds, HeaderReport* report) {
    for (int i = 0; i < 3; ++i)
        report->space[i] = image.GetSpacing(i);
    // Testing the magnitude keeps a negative spacing such as -3 as it is; turnNegativeSpacings
    // later flips both it and its direction. A spacing of 0 with a slice thickness of "5" becomes
    // 5, and the spacing between slices is consulted just when there is no thickness.
    if (std::fabs(report->space[2]) < kSmallestSliceSpacing) {
        std::optional<double> fallback = numberOf(ds, kSliceThickness);
        if (!fallback)
            fallback = numberOf(ds, kSpacingBetweenSlices);
        if (fallback)
            report->space[2] = *fallback;
    }
}

void readPixelFormat(const gdcm::PixelFormat& format, HeaderReport* report) {
    report->samples = format.GetSamplesPerPixel();
    report->nbitsalloc = format.GetBitsAllocated();
    report->nbitsstored = format.GetBitsStored();
    report->nhighbit = format.GetHighBit();
    report->pixelRepresentation = format.GetPixelRepresentation();
    report->stype = format.GetScalarType();
    report->scalar = format.GetScalarTypeAsString();
}

// Rows 0 and 1 are the image's row and column directions, row 2 their cross product.
void readDirections(const gdcm::Image& image, HeaderReport* report) {
    const double* cosines = image.GetDirectionCosines();
    double(*d)[3] = report->dircos;
    for (int i = 0; i < 3; ++i) {
        d[0][i] = cosines[i];
        d[1][i] = cosines[3 + i];
    }
    // The library gives six cosines, so the slice direction has to be computed. Row (1,0,0) and
    // column (0,1,0) give (0,0,1), since d[2][2] = 1 * 1 - 0 * 0. Swapping the factors would point
    // the slices the opposite way.
    d[2][0] = d[0][1] * d[1][2] - d[0][2] * d[1][1];
    d[2][1] = d[0][2] * d[1][0] - d[0][0] * d[1][2];
    d[2][2] = d[0][0] * d[1][1] - d[0][1] * d[1][0];
    report->orientation = gdcm::Orientation::GetType(cosines);
}

// A value written in the data set wins over the library's, which serves when the element is
// absent. Either one is narrowed to single precision.
float rescaleValue(const gdcm::DataSet& ds, const gdcm::Tag& tag, double libraryValue) {
    return static_cast<float>(numberOf(ds, tag).value_or(libraryValue));
}

void printText(const char* label, const std::optional<std::string>& text) {
    if (text)
        std::cout << label << *text << std::endl;
}

// The label brings the opening parenthesis and this adds the closing one.
template <typename T> void printTriple(const char* label, const T values[3]) {
    std::cout << label << values[0] << "," << values[1] << "," << values[2] << ")" << std::endl;
}

} // namespace

HeaderReport readHeaderReport(const gdcm::Image& image, const gdcm::DataSet& ds) {
    HeaderReport report;
    report.seriesDescription = textOf(ds, kSeriesDescription);
    report.patientName = textOf(ds, kPatientName);
    report.patientId = textOf(ds, kPatientId);
    // The condition tests whether a location is present, not its value, so a slice at 0 keeps its
    // location and an absent one prints no line.
    if (const std::optional<double> location = numberOf(ds, kSliceLocation))
        report.sliceLocation = static_cast<float>(*location);
    readDimensions(image, &report);
    for (int i = 0; i < 3; ++i)
        report.origin[i] = image.GetOrigin(i);
    readSpacing(image, ds, &report);
    readPixelFormat(image.GetPixelFormat(), &report);
    readDirections(image, &report);
    report.photometric = image.GetPhotometricInterpretation();
    report.slope = rescaleValue(ds, kRescaleSlope, image.GetSlope());
    report.intercept = rescaleValue(ds, kRescaleIntercept, image.GetIntercept());
    return report;
}

void printHeaderReport(const HeaderReport& report) {
    printText("Serie Description: ", report.seriesDescription);
    printText("Patient Name: ", report.patientName);
    printText("Patient Code: ", report.patientId);
    if (report.sliceLocation)
        std::cout << "Location :  " << *report.sliceLocation << std::endl;
    std::cout << "Number Of Dimensions: " << report.numberOfDimensions << std::endl;
    printTriple("Dimensions:  (", report.dims);
    printTriple("Origin:  (", report.origin);
    printTriple("Spacing:  (", report.space);
    std::cout << "Samples per pixel: " << report.samples << std::endl;
    std::cout << "Bits Allocated: " << report.nbitsalloc << std::endl;
    std::cout << "Bits Stored: " << report.nbitsstored << std::endl;
    std::cout << "High Bit: " << report.nhighbit << std::endl;
    std::cout << "Pixel Representation: " << report.pixelRepresentation << std::endl;
    // The cast prints the enumerator as a number, next to the library's name for it.
    std::cout << "Scalar Type: " << static_cast<int>(report.stype) << ", " << report.scalar
              << std::endl;
    printTriple("X: (", report.dircos[0]);
    printTriple("Y: (", report.dircos[1]);
    printTriple("Z: (", report.dircos[2]);
    std::cout << "Type : " << static_cast<int>(report.orientation) << std::endl;
    std::cout << "Orientation Label: " << gdcm::Orientation::GetLabel(report.orientation)
              << std::endl;
    std::cout << "PhotometricInterpretation: " << report.photometric << std::endl;
}
