#pragma once

#include "colourMaps.h"
#include "equalize.h"
#include "glObjects.h"

// The textures the ray-casting program samples: equalized volumes with their empty-space
// skipping grids, and transfer-function tables.  Every upload makes a new texture, bound on
// the unit it is given, with linear filtering and clamped to the edge, and needs a current
// context with GLEW's entry points loaded.

struct VolumeTextures {
    gl::Texture volume;
    gl::Texture blockMaxima;
};

// The volume's equalized values as 16-bit luminance texels, or as bytes for volumes of one
// byte per sample, whose map runs to 255, on `unit`; and the volume's block maxima on
// `gridUnit`.  Leaves `unit` active.
VolumeTextures uploadVolume(GLenum unit, GLenum gridUnit, const Equalize::Samples& samples,
                            const unsigned int* map);

// The window ramp over the whole range of the volume's equalized values, as a 1D luminance
// table on `unit`.  `transparentBelow` receives the equalized value (0 .. 1) below which the
// table gives zero.  Leaves `unit` active.
gl::Texture uploadTransferFunction(GLenum unit, const Equalize::Samples& samples,
                                   float* transparentBelow);

// The colour map's table as a 1D texture of float RGB texels on `unit`: floats, so that the
// table's colours reach the ray-casting program exactly as they are.  Leaves `unit` active.
gl::Texture uploadColourTable(GLenum unit, ColourMap map);
