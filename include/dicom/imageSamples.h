#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmImage.h>

#include "dicom/floatPixelData.h"
#include "dicom/sampleConversion.h"
#include "platform/childProcess.h"

// The samples of an image, read in one of three ways once its header has been parsed: float
// samples from their own element, raw little-endian ones straight from the file (rawPixelData),
// any other through the library's reading of the image. A file and each slice of a series take
// the same ways; each prints its one line on standard error when it fails, naming the file.

// Memory that receives the samples: where they go and how many bytes fit there.
struct SampleDestination {
    char* data = nullptr;
    uint64_t capacity = 0;
};

// The destination for the length bytes of samples that an image holds; its data is nullptr when
// no memory can be had.
using SampleMemory = std::function<SampleDestination(uint64_t length)>;

// The float samples, copied as they are stored: only the map over the whole volume
// (realValueMap) brings them into 16 bits. expected: the bytes that the image's grid needs.
bool copyFloatSamples(const std::string& filename, const FloatPixelData& floats, uint64_t expected,
                      const SampleMemory& memory);

// The Pixel Data element of the data set that the library read; nullptr when there is none
// (reported).
const gdcm::DataElement* pixelDataOf(const std::string& filename, const gdcm::DataSet& ds);

// The samples as the library holds them, converted as format says, widening umin and umax: a raw
// little-endian value converted from its bytes, any other encoding decoded by the library into
// the destination and converted there, so that no second copy of the volume is ever held.
bool readLibrarySamples(child_process::Context& context, const std::string& filename,
                        const gdcm::Image& image, const gdcm::DataElement& pixelData,
                        const SampleFormat& format, uint64_t expected, const SampleMemory& memory,
                        int32_t* umin, int32_t* umax);
