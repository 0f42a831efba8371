#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <gdcmDataElement.h>
#include <gdcmImage.h>
#include <gdcmTransferSyntax.h>

// Whether a Pixel Data value holds every sample that the image's grid needs. Each check that
// fails prints its one line on standard error, naming the file.

// Bytes of samples that the image's grid needs; a single frame counts as one slice.
uint64_t expectedByteCount(const gdcm::Image& image, uint16_t nbitsalloc);

// The library fills what is missing of a value that the file ends inside of with zeros, which
// would pass for samples: the value must end within the file.
bool endsWithinFile(const std::string& filename, uint64_t valueStart, uint64_t valueLength,
                    uint64_t fileSize);

// The same for the value as the library read it, raw or encapsulated, which begins at
// valueStart in the file when that is known. Positions inside a deflated data set say nothing
// about the file, so those files are taken as they parse.
bool isPixelDataComplete(const std::string& filename, const gdcm::TransferSyntax& syntax,
                         const gdcm::DataElement& pixelData,
                         const std::optional<uint64_t>& valueStart);

bool isLongEnough(const std::string& filename, uint64_t length, uint64_t expected);
