#pragma once

#include "gl/glObjects.h"
#include "render/boxFilter.h"
#include "render/colourMaps.h"
#include "render/equalize.h"

// The textures the ray-casting program samples: equalized volumes with their empty-space
// skipping grids, and transfer-function tables.  Every upload makes a new texture, bound on
// the unit it is given, with linear filtering and clamped to the edge, and needs a current
// context with GLEW's entry points loaded.

struct VolumeTextures {
    gl::Texture volume;
    gl::Texture blockMaxima;
    // GL_NO_ERROR, or the error the GL raised for the upload (GL_OUT_OF_MEMORY when it
    // refused the volume texture's storage); both textures are then left empty.
    GLenum error = GL_NO_ERROR;
};

// The volume's equalized values as 16-bit luminance texels, or as bytes for volumes of one
// byte per sample, whose map runs to 255, on `unit`; and the volume's block maxima on
// `gridUnit`.  `reduction` says how many samples are averaged into one texel along each axis
// (after the remap, so that a texel holds what linear filtering would read between the
// samples) and the texture's counts; the grid is built from the averaged texels.  A null `map`
// means that the samples already hold their equalized values (Equalize::RemapVolume in place),
// which are uploaded as they are; their grid is then built on a thread of its own meanwhile.
// Leaves `unit` active.
VolumeTextures uploadVolume(GLenum unit, GLenum gridUnit, const Equalize::Samples& samples,
                            const unsigned int* map, const BoxReduction& reduction);

// The window ramp over the whole range of the volume's equalized values, as a 1D luminance
// table on `unit`.  `transparentBelow` receives the equalized value (0 .. 1) below which the
// table gives zero.  Leaves `unit` active.
gl::Texture uploadTransferFunction(GLenum unit, const Equalize::Samples& samples,
                                   float* transparentBelow);

// The colour map's table as a 1D texture of float RGB texels on `unit`: floats, so that the
// table's colours reach the ray-casting program exactly as they are.  Leaves `unit` active.
gl::Texture uploadColourTable(GLenum unit, ColourMap map);
