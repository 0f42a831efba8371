#include "quorRender3D.h"

#include "equalize.h"
#include "transferFunction.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include <sys/stat.h>

namespace {

const int kMatrixElements = 16;

// Stores the numbers of `in`, in reading order, into the matrix's storage elements from 0 on;
// stops at the end, at the first token that is not a number or after sixteen numbers.
// Elements for which no number was read keep their values.  Returns how many were read.
int readMatrixElements(std::istream& in, vmath::Matrix4f& matrix) {
    float value = 0.0f;
    int k = 0;
    while (k < kMatrixElements && in >> value) {
        matrix.data[k++] = value;
    }
    return k;
}

// A folder opens as a stream on Linux but holds no numbers: treat it as no file at all.
bool isReadableFile(const char* path) {
    struct stat info;
    return path != nullptr && stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

// Four lines of storage elements 4i to 4i + 3, which is the file's own row order.  Written
// through a fresh stream so that whatever formatting flags std::cout carries, every number
// comes out in the default float format (%g-like).
void echoMatrix(const vmath::Matrix4f& matrix) {
    std::ostringstream text;
    text << "Co-register matrix\n";
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            text << matrix.at(i, j) << ' ';
        }
        text << '\n';
    }
    std::cout << text.str() << std::flush;
}

// The ray caster samples the floating volume through this inverse: a matrix of infinite or
// NaN elements would make that volume vanish without a word.  A determinant that is zero or
// overflowed also rules the inverse out, since dividing by an infinite determinant leaves
// finite but meaningless zeros.
bool isUsableInverse(float det, const vmath::Matrix4f& inverse) {
    if (det == 0.0f || !std::isfinite(det)) {
        return false;
    }
    for (float element : inverse.data) {
        if (!std::isfinite(element)) {
            return false;
        }
    }
    return true;
}

// Raw sample value below which the reference volume starts hidden as noise.
const int kStartThreshold = 23;
// The transfer-function builder's tag of the window ramp.
const int kWindowRamp = 4;

// A single-frame record reports 0 slices; it is measured and uploaded as one.
int axisCount(const Import::ImgFormat& record, int axis) {
    return std::max(int(record.dims[axis]), 1);
}

// Physical length of the volume along an axis, in mm.  Some enhanced files report a negative
// slice spacing and some none at all: the magnitude is taken, and a spacing that gives no
// finite, positive float length (0, NaN, or far out of range) counts as 1 mm, so that the scale
// factors never turn the box inside out, flat or infinite.
float axisExtent(const Import::ImgFormat& record, int axis) {
    const double count = axisCount(record, axis);
    const double extent = count * std::fabs(record.space[axis]);
    return float(extent >= FLT_MIN && extent <= FLT_MAX ? extent : count);
}

void setScaleFactors(const Import::ImgFormat& record, float factors[4]) {
    float extent[3];
    for (int i = 0; i < 3; ++i) {
        extent[i] = axisExtent(record, i);
    }
    const float maxDimension = std::max({extent[0], extent[1], extent[2]});
    for (int i = 0; i < 3; ++i) {
        factors[i] = extent[i] / maxDimension;
    }
    factors[3] = 1.0f;
}

void setSampleCounts(const Import::ImgFormat& record, float counts[4]) {
    for (int i = 0; i < 3; ++i) {
        counts[i] = float(axisCount(record, i));
    }
    counts[3] = 1.0f;
}

Equalize::Samples samplesOf(const Import::ImgFormat& record) {
    return {axisCount(record, 0), axisCount(record, 1), axisCount(record, 2), record.buffer,
            record.nbitsalloc,    record.umin,          record.umax};
}

// The map of a record, in place of the one a previous load left.
unsigned int* rebuiltMap(const Import::ImgFormat& record, unsigned int* previous) {
    delete[] previous;
    unsigned int* map = nullptr;
    Equalize eq;
    eq.EqualizeVolume(samplesOf(record), &map);
    return map;
}

// The GPU normalizes a texel by the largest value of its type, 255 or 65535, which is also the
// top of the map: dividing the map entry by the same number keeps the threshold on the
// texels' scale.  Values outside the map take its nearest end.
float normalizedThreshold(const Import::ImgFormat& record, const unsigned int* map, int value) {
    const Equalize::Samples samples = samplesOf(record);
    const double top = std::pow(2.0, Equalize::LevelBits(samples)) - 1.0;
    return float(double(map[Equalize::MapIndex(samples, value)]) / top);
}

// A reference volume whose values all lie below the usual start threshold would start with
// everything hidden; it starts at its smallest value instead, with everything visible.
int startThreshold(const Import::ImgFormat& record) {
    const Equalize::Samples samples = samplesOf(record);
    const int64_t index = int64_t(kStartThreshold) - Equalize::MapBase(samples);
    const bool withinMap = index >= 0 && index < int64_t(Equalize::MapLength(samples));
    return withinMap ? kStartThreshold : record.umin;
}

void setSamplingState(GLenum target) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// A new texture, bound to `target` on `unit`, ready for tightly packed rows: rows of an odd
// number of samples are not padded to four bytes in the buffers uploaded here.
GLuint newTextureOnUnit(GLenum unit, GLenum target) {
    GLuint name = 0;
    glActiveTexture(unit);
    glGenTextures(1, &name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(target, name);
    return name;
}

// Texels are remapped and uploaded one slab of slices at a time, each slab about this size.
// A buffer of the whole volume would double the loader's peak memory, since the driver keeps
// its own copy, and cost a page fault every 4 KiB; a slab is reused, and stays in cache
// between the remap and its upload.
const size_t kSlabBytes = size_t(4) << 20;

// The buffer's elements have the texels' width: one byte each for byte texels, else 16 bits.
template <typename Texel>
void uploadRemapped(const Equalize::Samples& samples, const unsigned int* map, GLenum type) {
    glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, samples.dimx, samples.dimy, samples.dimz, 0,
                 GL_LUMINANCE, type, nullptr);
    const size_t sliceTexels = size_t(samples.dimx) * size_t(samples.dimy);
    const int slabSlices = int(
        std::clamp(kSlabBytes / (sliceTexels * sizeof(Texel)), size_t(1), size_t(samples.dimz)));
    // The remap writes every texel of a slab: clearing the buffer first would only cost time.
    const std::unique_ptr<Texel[]> texels(new Texel[sliceTexels * size_t(slabSlices)]);
    Equalize eq;
    for (int z = 0; z < samples.dimz; z += slabSlices) {
        Equalize::Samples slab = samples;
        slab.dimz = std::min(slabSlices, samples.dimz - z);
        slab.buffer = samples.buffer + size_t(z) * sliceTexels * sizeof(Texel);
        eq.RemapVolume(slab, map, texels.get());
        glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, z, samples.dimx, samples.dimy, slab.dimz,
                        GL_LUMINANCE, type, texels.get());
    }
}

// Equalized values as 16-bit luminance texels, or as bytes for volumes of one byte per
// sample, whose map runs to 255.
GLuint uploadVolume(GLenum unit, const Import::ImgFormat& record, const unsigned int* map) {
    const Equalize::Samples samples = samplesOf(record);
    const GLuint name = newTextureOnUnit(unit, GL_TEXTURE_3D);
    if (Equalize::LevelBits(samples) == 8) {
        uploadRemapped<uint8_t>(samples, map, GL_UNSIGNED_BYTE);
    } else {
        uploadRemapped<uint16_t>(samples, map, GL_UNSIGNED_SHORT);
    }
    setSamplingState(GL_TEXTURE_3D);
    return name;
}

// The window ramp over the whole range of the volume's equalized values.
GLuint uploadTransferFunction(GLenum unit, const Import::ImgFormat& record) {
    const int bits = Equalize::LevelBits(samplesOf(record));
    int dim = 0;
    unsigned char* tf = nullptr;
    TransferFunction tfunc;
    tfunc.GetGrayScaleTF(kWindowRamp, 0, 1 << bits, &dim, &tf, uint16_t(bits));
    const std::unique_ptr<unsigned char[]> table(tf);
    const GLuint name = newTextureOnUnit(unit, GL_TEXTURE_1D);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, dim, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 table.get());
    setSamplingState(GL_TEXTURE_1D);
    return name;
}

} // namespace

// Runs during static initialisation, before any GL context exists: no graphics call here.
quorRender3D::quorRender3D() = default;

quorRender3D::~quorRender3D() {
    delete[] m_mapRef;
    delete[] m_mapFloat;
}

void quorRender3D::setAcquisition(Import::ImgFormat* acq1, Import::ImgFormat* acq2) {
    m_RefData = acq1;
    m_maxSliceLeft = acq1->dims[0];
    setScaleFactors(*acq1, m_refScaleFactors);
    m_FloatData = acq2;
    setScaleFactors(*acq2, m_floatScaleFactors);
    setSampleCounts(*acq1, m_refPhyDimensions);
    setSampleCounts(*acq2, m_floatPhyDimensions);
}

void quorRender3D::loadVolumetoTexture() {
    m_mapRef = rebuiltMap(*m_RefData, m_mapRef);
    m_refThreshold = normalizedThreshold(*m_RefData, m_mapRef, startThreshold(*m_RefData));
    m_refTexture = uploadVolume(GL_TEXTURE0, *m_RefData, m_mapRef);
    m_mapFloat = rebuiltMap(*m_FloatData, m_mapFloat);
    m_floatTexture = uploadVolume(GL_TEXTURE1, *m_FloatData, m_mapFloat);
}

// Leaves texture unit 3 active.
void quorRender3D::loadTransferFtoTexture() {
    m_refTF = uploadTransferFunction(GL_TEXTURE2, *m_RefData);
    m_floatTF = uploadTransferFunction(GL_TEXTURE3, *m_FloatData);
}

void quorRender3D::setThreshold(int threshold) {
    // Before the volumes are loaded there is no map to look the value up in.
    if (m_mapRef == nullptr) {
        return;
    }
    m_refThreshold = normalizedThreshold(*m_RefData, m_mapRef, threshold);
}

bool quorRender3D::readMatrix(const char* s) {
    std::ifstream file;
    if (isReadableFile(s)) {
        file.open(s);
    }
    if (!file.is_open()) {
        std::cerr << "Matrix not found!" << std::endl;
        return false;
    }
    vmath::Matrix4f matrix = m_registration_matrix;
    const int numbersRead = readMatrixElements(file, matrix);
    echoMatrix(matrix);
    file.close();
    // A short file still gives a usable matrix, but not necessarily the intended one.
    if (numbersRead < kMatrixElements) {
        std::cerr << "Registration matrix file holds only " << numbersRead
                  << " of 16 numbers: the other elements keep the identity's values" << std::endl;
    }

    const vmath::Matrix4f inverse = matrix.inverse();
    if (!isUsableInverse(matrix.det(), inverse)) {
        std::cerr << "Registration matrix is not invertible!" << std::endl;
        return false;
    }
    m_registration_matrix = matrix;
    m_registration_matrix_inv = inverse;
    return true;
}
