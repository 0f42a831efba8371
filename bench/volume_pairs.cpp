/*
 * Builds benchmark input: 16-bit volumes in memory, a record that describes one, and a matrix file
 * on disk. Both volume builders store x fastest, then y, then z, in a vector the caller owns. The
 * record points into that vector, which must not be resized while the record is in use.
 */
#include "volume_pairs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "bench_helpers.h"

namespace quorlyn_bench {

std::vector<uint16_t> denseVolume(const Dims& d, uint32_t seed) {
    std::vector<uint16_t> volume(size_t(d.x) * size_t(d.y) * size_t(d.z));
    // The wave is a product and sum of one factor per axis, so the sines are tabulated here and
    // the sample loop calls none.
    std::vector<double> wx(size_t(d.x)), wy(size_t(d.y)), wz(size_t(d.z));
    for (int x = 0; x < d.x; ++x) {
        wx[size_t(x)] = std::sin(x * 0.11 + seed);
    }
    for (int y = 0; y < d.y; ++y) {
        wy[size_t(y)] = std::cos(y * 0.07 + 0.5 * seed);
    }
    for (int z = 0; z < d.z; ++z) {
        wz[size_t(z)] = std::sin(z * 0.05 + 0.25 * seed);
    }
    uint32_t noise = 0x9E3779B9u ^ seed;
    size_t i = 0;
    for (int z = 0; z < d.z; ++z) {
        for (int y = 0; y < d.y; ++y) {
            for (int x = 0; x < d.x; ++x, ++i) {
                const double wave = wx[size_t(x)] * wy[size_t(y)] + 0.6 * wz[size_t(z)];
                // The wave lies within 1.6 of zero, so the lowest value is 2048 - 1760 = 288 and
                // the unsigned conversion never meets a negative number.
                volume[i] = uint16_t(2048.0 + 1100.0 * wave +
                                     double(quorlyn_bench::nextNoise(noise) % 512));
            }
        }
    }
    return volume;
}

std::vector<uint16_t> sphereVolume(const Dims& d, double cx, double cy, double cz) {
    std::vector<uint16_t> volume(size_t(d.x) * size_t(d.y) * size_t(d.z), 0);
    const double radius = 0.25 * std::min({d.x, d.y, d.z});
    size_t i = 0;
    for (int z = 0; z < d.z; ++z) {
        for (int y = 0; y < d.y; ++y) {
            for (int x = 0; x < d.x; ++x, ++i) {
                // Distance from the centre in radii: 0 at the centre, 1 on the surface.
                const double r = std::sqrt(std::pow(x - cx * d.x, 2) + std::pow(y - cy * d.y, 2) +
                                           std::pow(z - cz * d.z, 2)) /
                                 radius;
                if (r < 1.0) {
                    // At r = 0.5 this gives 2500 plus a ripple of 0 to 180; near the surface it
                    // stays above 1000, a sharp edge against the zeros outside.
                    volume[i] = uint16_t(1000.0 + 3000.0 * (1.0 - r) + 30.0 * ((x + y + z) % 7));
                }
            }
        }
    }
    return volume;
}

VolumeRecord recordOf(std::vector<uint16_t>& volume, const Dims& d) {
    VolumeRecord record{};
    record.dims[0] = uint16_t(d.x);
    record.dims[1] = uint16_t(d.y);
    record.dims[2] = uint16_t(d.z);
    record.space[0] = record.space[1] = record.space[2] = 1.0;
    record.samples = 1;
    record.nbitsalloc = 16;
    record.nbitsstored = 12;
    record.nhighbit = 11;
    record.slope = 1.0f;
    record.length = uint32_t(volume.size() * sizeof(uint16_t));
    record.buffer = reinterpret_cast<char*>(volume.data());
    // The iterators are dereferenced below, so the volume needs at least one sample.
    const auto range = std::minmax_element(volume.begin(), volume.end());
    record.umin = *range.first;
    record.umax = *range.second;
    return record;
}

std::string registrationFile() {
    const double a = 4.0 * M_PI / 180.0;
    char text[256];
    std::snprintf(text, sizeof text, "%f %f 0 3\n%f %f 0 -2\n0 0 1 4\n0 0 0 1\n", std::cos(a),
                  -std::sin(a), std::sin(a), std::cos(a));
    // A writable array, because mkstemp replaces the X's in place with the name it chose.
    char path[] = "/tmp/quorlyn_frame_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, text, std::strlen(text)) < 0) {
        std::perror("registration file");
        std::exit(1);
    }
    close(fd);
    return path;
}

} // namespace quorlyn_bench
