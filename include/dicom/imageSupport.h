#pragma once

#include <string>

#include <gdcmImage.h>
#include <gdcmPixelFormat.h>

// Whether the volume record can hold an image as the library interprets it. Each check that
// fails prints its one line on standard error, naming the file.

// A file without Bits Allocated gets a pixel format that stores more bits than it allocates,
// and the library asserts, ending the process, when asked for its bits stored or its scalar
// type; the library's own test of the format asks for neither. Checked before anything else
// is asked of the format.
bool isValidPixelFormat(const std::string& filename, const gdcm::PixelFormat& format);

// The record holds each count in 16 bits and the byte count of the samples in 32 bits; a
// larger image would silently lose slices.
bool fitsRecord(const std::string& filename, const gdcm::Image& image);

// The same for a series of slices of the image's size: the count and the bytes of all of them.
bool fitsSeries(const std::string& filename, const gdcm::Image& image, size_t slices);

// Only single-sample pixels of 8, 16 or 32 bits have a sample layout that the viewer can hold
// (32-bit ones through the map of realValueMap); colour images are refused.
bool isSupportedPixelFormat(const std::string& filename, const gdcm::PixelFormat& format);
