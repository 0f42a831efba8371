/*
 * Builds, crops, compares, measures and saves pictures of 8-bit channels. Rows that GL delivers
 * bottom first are flipped once, in fromBottomRows, so the later steps count y down from the top,
 * the order in which writePng stores them. Both measures of lit pixels go through level, which
 * reads three channels of each pixel. Unusable input comes back as an empty picture, a zero or
 * false.
 */
#include "picture/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <png.h>

namespace quorlyn_picture {

Picture::Picture(int width, int height, int channels)
    : width(width), height(height), channels(channels),
      bytes(static_cast<size_t>(width) * static_cast<size_t>(height) *
            static_cast<size_t>(channels)) {}

// Takes the brightest of the first three channels, so alpha has no say: (10, 200, 30, 255) gives
// 200.
int Picture::level(int x, int y) const {
    const uint8_t* p = pixel(x, y);
    return std::max({p[0], p[1], p[2]});
}

Picture fromBottomRows(int width, int height, int channels, const uint8_t* rows) {
    Picture picture(width, height, channels);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    for (int y = 0; y < height; ++y) {
        // With height 3, row 0 of the picture comes from row 2 of the input and row 2 from row 0.
        std::memcpy(picture.pixel(0, y), rows + static_cast<size_t>(height - 1 - y) * rowBytes,
                    rowBytes);
    }
    return picture;
}

Picture region(const Picture& picture, int x, int y, int width, int height) {
    // A rectangle that sticks out is refused, not cut to fit, so a result that isn't empty has
    // exactly the size asked for.
    if (picture.empty() || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        x + width > picture.width || y + height > picture.height) {
        return Picture();
    }
    Picture part(width, height, picture.channels);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(picture.channels);
    for (int row = 0; row < height; ++row) {
        std::memcpy(part.pixel(0, row), picture.pixel(x, y + row), rowBytes);
    }
    return part;
}

PictureDifference compare(const Picture& a, const Picture& b) {
    PictureDifference d;
    d.sameSize = a.width == b.width && a.height == b.height && a.channels == b.channels &&
                 a.bytes.size() == b.bytes.size();
    // Leaving here for empty pictures also keeps the mean from dividing by zero.
    if (!d.sameSize || a.empty()) {
        return d;
    }
    double sum = 0.0;
    for (size_t i = 0; i < a.bytes.size(); ++i) {
        // Widened to int first, since the difference of two bytes can be negative.
        const int levels = std::abs(int(a.bytes[i]) - int(b.bytes[i]));
        d.largest = std::max(d.largest, levels);
        sum += levels;
    }
    d.mean = sum / double(a.bytes.size());
    return d;
}

LitExtent litExtent(const Picture& picture, int above) {
    // The box starts inside out, so the first lit pixel sets all four edges.
    LitExtent lit{0, picture.width, picture.height, 0, 0};
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (picture.level(x, y) > above) {
                ++lit.count;
                lit.x0 = std::min(lit.x0, x);
                lit.y0 = std::min(lit.y0, y);
                // The far edges are exclusive: a single lit pixel at (4, 7) gives 4, 7, 5, 8, and
                // x1 - x0 is the width.
                lit.x1 = std::max(lit.x1, x + 1);
                lit.y1 = std::max(lit.y1, y + 1);
            }
        }
    }
    // With nothing lit the box is still inside out, so it is not returned.
    return lit.count > 0 ? lit : LitExtent{};
}

double litFraction(const Picture& picture, int x0, int y0, int x1, int y1, int above) {
    x0 = std::clamp(x0, 0, picture.width);
    x1 = std::clamp(x1, 0, picture.width);
    y0 = std::clamp(y0, 0, picture.height);
    y1 = std::clamp(y1, 0, picture.height);
    // Tested after clamping, since a rectangle wholly outside the picture only then shrinks to
    // nothing.
    if (picture.empty() || x1 <= x0 || y1 <= y0) {
        return 0.0;
    }
    size_t lit = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            lit += picture.level(x, y) > above ? 1 : 0;
        }
    }
    // The share is of the clamped area, so parts outside the picture don't lower it.
    return double(lit) / (double(x1 - x0) * double(y1 - y0));
}

bool writePng(const std::string& path, const Picture& picture) {
    if (picture.empty() || (picture.channels != 3 && picture.channels != 4)) {
        return false;
    }
    // Opened before the setjmp below, so each return after it, the one for a failed write
    // included, closes the file.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        // Also reached when png itself is null, which libpng accepts here.
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports a failed write by jumping back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
                 picture.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) {
        png_write_row(png, picture.pixel(0, y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace quorlyn_picture
