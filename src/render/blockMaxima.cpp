/*
 * Finds, for each block of a volume, the largest value that trilinear filtering can read inside
 * it, and uploads the grid as a 3D texture. The maximum is taken one axis at a time: addSlice
 * reduces a slice along x into m_rows and then along y into its plane of m_planes, and levels
 * reduces the planes along z. Slices may come in any order, but all must be added before levels is
 * called.
 */
#include "render/blockMaxima.h"

#include <algorithm>

namespace {

// Samples along each edge of a block; the ray-casting program's BLOCK_SAMPLES is the same.
const int kBlockSamples = 8;

// Rounds up, so a partial block counts: 17 samples give 24 / 8 = 3 blocks.
int blockCount(int samples) {
    return (samples + kBlockSamples - 1) / kBlockSamples;
}

// The samples that trilinear filtering can read for a position inside block b of an axis with
// n samples: the block's own and one more on either side.
int firstSampleAround(int b) {
    // Block 1 starts at sample 7; block 0 is clamped to 0 instead of -1.
    return std::max(b * kBlockSamples - 1, 0);
}
int lastSampleAround(int b, int n) {
    // With 20 samples, block 0 ends at 8 and block 2 at 19, not 24.
    return std::min(b * kBlockSamples + kBlockSamples, n - 1);
}

} // namespace

BlockMaxima::BlockMaxima(int dimx, int dimy, int dimz)
    : m_dims{dimx, dimy, dimz}, m_blocks{blockCount(dimx), blockCount(dimy), blockCount(dimz)},
      m_rows(size_t(dimy) * size_t(m_blocks[0])),
      m_planes(size_t(dimz) * size_t(m_blocks[0]) * size_t(m_blocks[1])) {}

// Expects texels packed without padding, x running fastest, then y, then z. The definition is not
// in the header, so a further texel type needs its own instantiation below.
template <typename Texel>
void BlockMaxima::addSlices(int z, int count, const Texel* texels, int scale) {
    const size_t sliceTexels = size_t(m_dims[0]) * size_t(m_dims[1]);
    for (int i = 0; i < count; ++i) {
        addSlice(z + i, texels + size_t(i) * sliceTexels, scale);
    }
}

std::vector<uint16_t> BlockMaxima::levels() const {
    std::vector<uint16_t> grid;
    grid.reserve(size_t(m_blocks[0]) * size_t(m_blocks[1]) * size_t(m_blocks[2]));
    const size_t plane = size_t(m_blocks[0]) * size_t(m_blocks[1]);
    for (int bz = 0; bz < m_blocks[2]; ++bz) {
        // One index covers x and y together, because the planes and the grid share that layout.
        for (size_t b = 0; b < plane; ++b) {
            uint16_t level = 0;
            for (int z = firstSampleAround(bz); z <= lastSampleAround(bz, m_dims[2]); ++z) {
                level = std::max(level, m_planes[size_t(z) * plane + b]);
            }
            grid.push_back(level);
        }
    }
    return grid;
}

template <typename Texel> void BlockMaxima::addSlice(int z, const Texel* slice, int scale) {
    const int bx = m_blocks[0];
    for (int y = 0; y < m_dims[1]; ++y) {
        const Texel* row = slice + size_t(y) * size_t(m_dims[0]);
        for (int b = 0; b < bx; ++b) {
            const int last = lastSampleAround(b, m_dims[0]);
            Texel level = 0;
            for (int x = firstSampleAround(b); x <= last; ++x) {
                level = std::max(level, row[x]);
            }
            // Scaled after the maximum is found, once per block. The product must stay within
            // 65535: a level of 255 allows a scale of at most 257.
            m_rows[size_t(y) * size_t(bx) + size_t(b)] = uint16_t(level * scale);
        }
    }
    uint16_t* plane = &m_planes[size_t(z) * size_t(bx) * size_t(m_blocks[1])];
    for (int by = 0; by < m_blocks[1]; ++by) {
        for (int b = 0; b < bx; ++b) {
            uint16_t level = 0;
            for (int y = firstSampleAround(by); y <= lastSampleAround(by, m_dims[1]); ++y) {
                level = std::max(level, m_rows[size_t(y) * size_t(bx) + size_t(b)]);
            }
            plane[size_t(by) * size_t(bx) + size_t(b)] = level;
        }
    }
}

// The loader's texel types.
template void BlockMaxima::addSlices<uint8_t>(int, int, const uint8_t*, int);
template void BlockMaxima::addSlices<uint16_t>(int, int, const uint16_t*, int);

// Acts on whichever texture is bound to GL_TEXTURE_3D, so the caller binds it first.
void uploadBlockMaxima(const BlockMaxima& maxima) {
    const std::vector<uint16_t> levels = maxima.levels();
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, maxima.blocks(0), maxima.blocks(1), maxima.blocks(2), 0,
                 GL_RED, GL_UNSIGNED_SHORT, levels.data());
    // Blending a block with a lower neighbour would give less than its true maximum, so no
    // interpolation is allowed.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
}
