#pragma once

#include "picture/picture.h"

// Pictures read back from the current GL context, turned over into the picture's rows from the
// top: what quorlyn-snapshot writes, and what the GL tests and the benchmarks compare.
namespace quorlyn_picture {

// The bound read framebuffer's pixels from its lower-left corner: 3 channels (RGB) or 4 (RGBA).
Picture readPixels(int width, int height, int channels);

// The window's back buffer, where a frame lands: a hidden window keeps it as long as the buffers
// are not swapped.
Picture readBackBuffer(int width, int height);

} // namespace quorlyn_picture
