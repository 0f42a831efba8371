#pragma once

#include <gdcmTag.h>

// Pixel Data (7FE0,0010), the element that holds an image's samples.
inline const gdcm::Tag kPixelData(0x7fe0, 0x0010);
