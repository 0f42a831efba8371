#include "textureUploads.h"

#include "blockMaxima.h"
#include "transferFunction.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// The transfer-function builder's tag of the window ramp.
const int kWindowRamp = 4;

void setSamplingState(GLenum target) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// A new texture, bound to `target` on `unit`, ready for tightly packed rows: rows of an odd
// number of samples are not padded to four bytes in the buffers uploaded here.
gl::Texture newTextureOnUnit(GLenum unit, GLenum target) {
    glActiveTexture(unit);
    gl::Texture texture = gl::Texture::generate();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(target, texture.name());
    return texture;
}

// Texels are remapped and uploaded one slab of slices at a time, each slab about this size.
// A buffer of the whole volume would double the loader's peak memory, since the driver keeps
// its own copy, and cost a page fault every 4 KiB; a slab is reused, and stays in cache
// between the remap and its upload.
const size_t kSlabBytes = size_t(4) << 20;

// The buffer's elements have the texels' width: one byte each for byte texels, else 16 bits.
template <typename Texel>
void uploadRemapped(const Equalize::Samples& samples, const unsigned int* map, GLenum type,
                    BlockMaxima& maxima) {
    glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, samples.dimx, samples.dimy, samples.dimz, 0,
                 GL_LUMINANCE, type, nullptr);
    const size_t sliceTexels = size_t(samples.dimx) * size_t(samples.dimy);
    const int slabSlices = int(
        std::clamp(kSlabBytes / (sliceTexels * sizeof(Texel)), size_t(1), size_t(samples.dimz)));
    // The remap writes every texel of a slab: clearing the buffer first would only cost time.
    const std::unique_ptr<Texel[]> texels(new Texel[sliceTexels * size_t(slabSlices)]);
    // Byte levels reach 16 bits times 257: 255 becomes 65535.
    const int toSixteenBits = sizeof(Texel) == 1 ? 257 : 1;
    const Equalize::Remapper<Texel> remapper(samples, map);
    for (int z = 0; z < samples.dimz; z += slabSlices) {
        Equalize::Samples slab = samples;
        slab.dimz = std::min(slabSlices, samples.dimz - z);
        slab.buffer = samples.buffer + size_t(z) * sliceTexels * sizeof(Texel);
        remapper.Remap(slab, texels.get());
        glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, z, samples.dimx, samples.dimy, slab.dimz,
                        GL_LUMINANCE, type, texels.get());
        maxima.addSlices(z, slab.dimz, texels.get(), toSixteenBits);
    }
}

// The equalized value below which linear filtering of the table reads only zero entries:
// table entry i sits at (i + 0.5) / n, so with z leading zeros every value up to
// (z - 0.5) / n gives zero.  A table of zeros only hides every value.
float transparentBelowOf(const unsigned char* table, int n) {
    const int zeros =
        int(std::find_if(table, table + n, [](unsigned char e) { return e != 0; }) - table);
    if (zeros == n) {
        return 2.0f;
    }
    return zeros == 0 ? 0.0f : (float(zeros) - 0.5f) / float(n);
}

} // namespace

VolumeTextures uploadVolume(GLenum unit, GLenum gridUnit, const Equalize::Samples& samples,
                            const unsigned int* map) {
    BlockMaxima maxima(samples.dimx, samples.dimy, samples.dimz);
    gl::Texture volume = newTextureOnUnit(unit, GL_TEXTURE_3D);
    if (Equalize::LevelBits(samples) == 8) {
        uploadRemapped<uint8_t>(samples, map, GL_UNSIGNED_BYTE, maxima);
    } else {
        uploadRemapped<uint16_t>(samples, map, GL_UNSIGNED_SHORT, maxima);
    }
    setSamplingState(GL_TEXTURE_3D);
    gl::Texture grid = newTextureOnUnit(gridUnit, GL_TEXTURE_3D);
    uploadBlockMaxima(maxima);
    glActiveTexture(unit);
    return {std::move(volume), std::move(grid)};
}

gl::Texture uploadTransferFunction(GLenum unit, const Equalize::Samples& samples,
                                   float* transparentBelow) {
    const int bits = Equalize::LevelBits(samples);
    int dim = 0;
    unsigned char* tf = nullptr;
    TransferFunction tfunc;
    tfunc.GetGrayScaleTF(kWindowRamp, 0, 1 << bits, &dim, &tf, uint16_t(bits));
    const std::unique_ptr<unsigned char[]> table(tf);
    *transparentBelow = transparentBelowOf(table.get(), dim);
    gl::Texture texture = newTextureOnUnit(unit, GL_TEXTURE_1D);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, dim, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 table.get());
    setSamplingState(GL_TEXTURE_1D);
    return texture;
}

gl::Texture uploadColourTable(GLenum unit, ColourMap map) {
    const std::vector<float> table = colourTable(map);
    gl::Texture texture = newTextureOnUnit(unit, GL_TEXTURE_1D);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB32F, kColourTableEntries, 0, GL_RGB, GL_FLOAT,
                 table.data());
    setSamplingState(GL_TEXTURE_1D);
    return texture;
}
