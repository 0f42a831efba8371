#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture of 8-bit RGB or RGBA pixels, as the tests, the benchmarks and the tools read it from
// the GL or from a window: how two pictures differ, where a picture is lit, and writing it as
// PNG.  Needs nothing but libpng.
namespace quorlyn_picture {

// Rows run from the top, as a PNG file, the X server and the screen hold them; the GL delivers
// rows from the bottom, which fromBottomRows turns over.  Pixels are packed, `channels` bytes
// each, with no padding at the end of a row.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3; // 3: RGB; 4: RGBA
    std::vector<uint8_t> bytes;

    Picture() = default;
    // A black (and transparent) picture of the size.
    Picture(int width, int height, int channels = 3);

    bool empty() const { return bytes.empty(); }
    uint8_t* pixel(int x, int y) { return &bytes[offset(x, y)]; }
    const uint8_t* pixel(int x, int y) const { return &bytes[offset(x, y)]; }
    // The brightest of the pixel's red, green and blue.
    int level(int x, int y) const;

  private:
    size_t offset(int x, int y) const {
        return (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
               static_cast<size_t>(channels);
    }
};

// The picture of rows that run from the bottom, as glReadPixels and glGetTexImage deliver them
// with a pack alignment of 1.
Picture fromBottomRows(int width, int height, int channels, const uint8_t* rows);

// The part of a picture within [x, x + width) x [y, y + height); empty when it does not lie
// inside the picture.
Picture region(const Picture& picture, int x, int y, int width, int height);

// How far two pictures may lie apart, in 8-bit levels: the largest difference of any channel
// of any pixel, and the mean difference over every channel of every pixel.
struct Tolerance {
    int largest = 0;
    double mean = 0.0;
};

struct PictureDifference {
    bool sameSize = false; // and the same channels
    int largest = 0;
    double mean = 0.0;

    bool within(const Tolerance& tolerance) const {
        return sameSize && largest <= tolerance.largest && mean <= tolerance.mean;
    }
};

PictureDifference compare(const Picture& a, const Picture& b);

// The pixels whose brightest colour channel exceeds `above`: how many, and the smallest
// rectangle holding them (x1 and y1 exclusive, rows from the top); all zero when none does.
struct LitExtent {
    int count = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return count == 0; }
};

LitExtent litExtent(const Picture& picture, int above);

// The fraction of the pixels within [x0, x1) x [y0, y1) whose brightest colour channel exceeds
// `above`; the rectangle is cut to the picture first, and an empty one gives 0.
double litFraction(const Picture& picture, int x0, int y0, int x1, int y1, int above);

// Writes the picture as an 8-bit RGB or RGBA PNG file; false when it is empty or the file
// cannot be written.
bool writePng(const std::string& path, const Picture& picture);

} // namespace quorlyn_picture
