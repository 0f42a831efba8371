#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <gdcmDataSet.h>
#include <gdcmImage.h>
#include <gdcmOrientation.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmPixelFormat.h>

// The header report of an image, read once from the library's interpretation of its file: the
// grid, pixel format, directions and rescale values that the volume record takes, and the
// elements that are only printed.
struct HeaderReport {
    std::optional<std::string> seriesDescription;
    std::optional<std::string> patientName;
    std::optional<std::string> patientId;
    std::optional<float> sliceLocation;
    unsigned int numberOfDimensions = 0;
    uint16_t dims[3] = {};
    double origin[3] = {};
    double space[3] = {};
    uint16_t samples = 0;
    uint16_t nbitsalloc = 0;
    uint16_t nbitsstored = 0;
    uint16_t nhighbit = 0;
    uint16_t pixelRepresentation = 0;
    gdcm::PixelFormat::ScalarType stype = gdcm::PixelFormat::UNKNOWN;
    std::string scalar;
    double dircos[3][3] = {};
    gdcm::Orientation::OrientationType orientation = gdcm::Orientation::UNKNOWN;
    gdcm::PhotometricInterpretation photometric;
    float slope = 1.0f;
    float intercept = 0.0f;
};

// ds is the data set that the image was interpreted from; the image's pixel format must be
// valid (isValidPixelFormat), since the library asserts on the getters of an invalid one.
HeaderReport readHeaderReport(const gdcm::Image& image, const gdcm::DataSet& ds);

// Writes the report to standard output, one flushed line per value, in the order that the
// import's console fixes.
void printHeaderReport(const HeaderReport& report);
