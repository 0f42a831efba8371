#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

// Empty-space skipping grids: for each block of samples of a volume, the largest equalized
// value that a trilinear sample anywhere inside the block can read, as a 16-bit level.  The
// ray-casting program ("./shaders/castregister_with_planar_clipping.frag", BLOCK_SAMPLES)
// skips a block whose level shows nothing to draw.
//
// Built slice by slice while the volume is uploaded.  A box maximum is separable, so each
// slice is reduced along x and y at once and the z reduction waits for the last slice.
class BlockMaxima {
  public:
    BlockMaxima(int dimx, int dimy, int dimz);

    // `count` slices from slice z on, x fastest; `scale` brings a texel to 16 bits.  Texel is
    // uint8_t or uint16_t.
    template <typename Texel> void addSlices(int z, int count, const Texel* texels, int scale);

    // The grid, x fastest, once every slice was added.
    std::vector<uint16_t> levels() const;

    int blocks(int axis) const { return m_blocks[axis]; }

  private:
    template <typename Texel> void addSlice(int z, const Texel* slice, int scale);

    int m_dims[3];
    int m_blocks[3];
    // Each slice's rows reduced along x, then its block rows reduced along y, per slice.
    std::vector<uint16_t> m_rows;
    std::vector<uint16_t> m_planes;
};

// Gives the 3D texture bound on the active unit the grid's levels, read texel by texel
// (texelFetch) and so never filtered.
void uploadBlockMaxima(const BlockMaxima& maxima);
