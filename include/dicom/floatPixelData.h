#pragma once

#include <optional>
#include <string>

#include <gdcmDataElement.h>
#include <gdcmFile.h>
#include <gdcmMediaStorage.h>
#include <gdcmPixelFormat.h>

// Float Pixel Data (7FE0,0008) and Double Float Pixel Data (7FE0,0009), which parametric maps
// hold. The DICOM library (3.0) reads neither and knows no Parametric Map class: it interprets
// the image from a copy of the file's header in which an empty Pixel Data element stands for
// the float samples and a parametric map passes for the enhanced MR image whose multi-frame
// modules (functional groups, geometry) it shares. The samples come from the float element.
struct FloatPixelData {
    gdcm::PixelFormat::ScalarType stype = gdcm::PixelFormat::FLOAT32; // or FLOAT64
    gdcm::DataElement samples;       // the float element as parsed, its value in memory
    std::string imageWithoutSamples; // a DICOM file that the library interprets as the image
    gdcm::MediaStorage imageClass;   // the class that the library reads that image as
};

// The float samples of a file parsed up to its Pixel Data, and the image around them; none when
// it holds no float samples, holds a Pixel Data element as well, or is not stored little endian
// (float samples in the retired big-endian syntax are not read). Runs the library's writer.
std::optional<FloatPixelData> findFloatPixelData(const gdcm::File& file);

// Bits allocated to one float sample of the scalar type.
uint16_t floatBits(gdcm::PixelFormat::ScalarType stype);
