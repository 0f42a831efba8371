#include "render/textureUploads.h"

#include "render/blockMaxima.h"
#include "render/transferFunction.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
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
// between the remap and its upload.  A volume that is averaged to fit the GL is averaged in
// the same buffer, slab by slab.
const size_t kSlabBytes = size_t(4) << 20;

// Slices per slab: a whole number of the groups that are averaged along z, so that no group
// straddles two slabs.
int slabSlices(size_t sliceBytes, int slices, int zFactor) {
    const size_t fitting = kSlabBytes / sliceBytes;
    const size_t groups = std::max(fitting / size_t(zFactor), size_t(1));
    return int(std::min(groups * size_t(zFactor), size_t(slices)));
}

// Errors that earlier calls left are not the upload's.
void discardPendingErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// The slab of `slices` slices from slice z of the volume's samples, as texels: remapped
// through `remapper`, or, with none, the samples themselves, which then already hold their
// equalized values.  Averaged along the axes the reduction shrinks, which only a copy can do.
template <typename Texel>
const Texel* slabTexels(const Equalize::Samples& samples, int z, int slices,
                        const Equalize::Remapper<Texel>* remapper, const BoxReduction& reduction,
                        Texel* buffer, SampleCounts& counts) {
    const size_t sliceTexels = size_t(samples.dimx) * size_t(samples.dimy);
    Equalize::Samples slab = samples;
    slab.dimz = std::min(slices, samples.dimz - z);
    slab.buffer = samples.buffer + size_t(z) * sliceTexels * sizeof(Texel);
    counts = {samples.dimx, samples.dimy, slab.dimz};
    if (remapper != nullptr) {
        remapper->Remap(slab, buffer);
    } else if (reduction.reduces()) {
        std::memcpy(buffer, slab.buffer, sliceTexels * size_t(slab.dimz) * sizeof(Texel));
    } else {
        return reinterpret_cast<const Texel*>(slab.buffer);
    }
    boxFilter(reduction.factors, buffer, counts);
    return buffer;
}

// The whole volume's grid, built on another core: its samples, which go up as they are, lie
// whole in memory already, so the grid need not wait for the slabs.  Built at the wait instead
// when no thread can be started.
template <typename Texel>
std::future<void> gridBuiltAside(const Equalize::Samples& samples, int toSixteenBits,
                                 BlockMaxima& maxima) {
    return std::async(
        std::launch::async | std::launch::deferred, [&samples, toSixteenBits, &maxima] {
            maxima.addSlices(0, samples.dimz, reinterpret_cast<const Texel*>(samples.buffer),
                             toSixteenBits);
        });
}

// The buffer's elements have the texels' width: one byte each for byte texels, else 16 bits.
// Returns the GL's error, GL_NO_ERROR when the texture holds the volume.
template <typename Texel>
GLenum uploadEqualized(const Equalize::Samples& samples, const unsigned int* map, GLenum type,
                       const BoxReduction& reduction, BlockMaxima& maxima) {
    // Byte levels reach 16 bits times 257: 255 becomes 65535.
    const int toSixteenBits = sizeof(Texel) == 1 ? 257 : 1;
    // Equalized samples that need no averaging go up as they are, and their grid is built while
    // the GL makes the storage and copies them into it.
    const bool samplesAreTexels = map == nullptr && !reduction.reduces();
    std::future<void> gridAside;
    if (samplesAreTexels) {
        gridAside = gridBuiltAside<Texel>(samples, toSixteenBits, maxima);
    }
    const SampleCounts& texture = reduction.counts;
    discardPendingErrors();
    glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, texture[0], texture[1], texture[2], 0,
                 GL_LUMINANCE, type, nullptr);
    // Storage the GL refused leaves nothing to fill.
    if (const GLenum refused = glGetError(); refused != GL_NO_ERROR) {
        return refused;
    }
    const size_t sliceTexels = size_t(samples.dimx) * size_t(samples.dimy);
    const int zFactor = reduction.factors[2];
    const int slices = slabSlices(sliceTexels * sizeof(Texel), samples.dimz, zFactor);
    std::optional<Equalize::Remapper<Texel>> remapper;
    if (map != nullptr) {
        remapper.emplace(samples, map);
    }
    // Each slab's texels are written whole before they are read: clearing the buffer first
    // would only cost time.
    std::unique_ptr<Texel[]> buffer;
    if (!samplesAreTexels) {
        buffer.reset(new Texel[sliceTexels * size_t(slices)]);
    }
    for (int z = 0; z < samples.dimz; z += slices) {
        SampleCounts counts;
        const Texel* texels = slabTexels(samples, z, slices, remapper ? &*remapper : nullptr,
                                         reduction, buffer.get(), counts);
        const int textureZ = z / zFactor;
        glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, textureZ, counts[0], counts[1], counts[2],
                        GL_LUMINANCE, type, texels);
        if (!samplesAreTexels) {
            maxima.addSlices(textureZ, counts[2], texels, toSixteenBits);
        }
    }
    if (samplesAreTexels) {
        gridAside.get();
    }
    return glGetError();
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
                            const unsigned int* map, const BoxReduction& reduction) {
    const SampleCounts& counts = reduction.counts;
    BlockMaxima maxima(counts[0], counts[1], counts[2]);
    gl::Texture volume = newTextureOnUnit(unit, GL_TEXTURE_3D);
    const GLenum error =
        Equalize::LevelBits(samples) == 8
            ? uploadEqualized<uint8_t>(samples, map, GL_UNSIGNED_BYTE, reduction, maxima)
            : uploadEqualized<uint16_t>(samples, map, GL_UNSIGNED_SHORT, reduction, maxima);
    if (error != GL_NO_ERROR) {
        return {gl::Texture(), gl::Texture(), error};
    }
    setSamplingState(GL_TEXTURE_3D);
    gl::Texture grid = newTextureOnUnit(gridUnit, GL_TEXTURE_3D);
    uploadBlockMaxima(maxima);
    glActiveTexture(unit);
    return {std::move(volume), std::move(grid), GL_NO_ERROR};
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
    // The table has 256 entries, and every GL 3.0 holds 1D textures of at least 1024: unlike
    // a volume, it never needs shrinking to fit GL_MAX_TEXTURE_SIZE.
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
