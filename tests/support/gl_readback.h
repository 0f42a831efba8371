#pragma once

#include "picture.h"

// Pictures read back from the current GL context, turned over into the picture's rows from the
// top.  For the GL tests and the benchmarks.
namespace quorlyn_test {

// The bound read framebuffer's pixels from its lower-left corner: 3 channels (RGB) or 4 (RGBA).
quorlyn_picture::Picture readPixels(int width, int height, int channels);

// The window's back buffer, where a frame lands: a hidden window keeps it as long as the buffers
// are not swapped.
quorlyn_picture::Picture readBackBuffer(int width, int height);

} // namespace quorlyn_test
