#include "quorRender3D.h"

#include "equalize.h"
#include "quorFrameBufferObject.h"
#include "shaders.h"
#include "transferFunction.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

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

// Samples along each edge of a block of the empty-space grids; the ray-casting program
// ("./shaders/castregister_with_planar_clipping.frag", BLOCK_SAMPLES) uses the same.
const int kBlockSamples = 8;

int blockCount(int samples) {
    return (samples + kBlockSamples - 1) / kBlockSamples;
}

// The samples that trilinear filtering can read for a position inside block b of an axis with
// n samples: the block's own and one more on either side.
int firstSampleAround(int b) {
    return std::max(b * kBlockSamples - 1, 0);
}
int lastSampleAround(int b, int n) {
    return std::min(b * kBlockSamples + kBlockSamples, n - 1);
}

// For each block of samples, the largest equalized value that a trilinear sample anywhere
// inside the block can read, as a 16-bit level; built slice by slice while the volume is
// uploaded.  A box maximum is separable, so each slice is reduced along x and y at once and
// the z reduction waits for the last slice.
class BlockMaxima {
  public:
    BlockMaxima(int dimx, int dimy, int dimz)
        : m_dims{dimx, dimy, dimz}, m_blocks{blockCount(dimx), blockCount(dimy), blockCount(dimz)},
          m_rows(size_t(dimy) * size_t(m_blocks[0])),
          m_planes(size_t(dimz) * size_t(m_blocks[0]) * size_t(m_blocks[1])) {}

    // `count` slices from slice z on, x fastest; `scale` brings a texel to 16 bits.
    template <typename Texel> void addSlices(int z, int count, const Texel* texels, int scale) {
        const size_t sliceTexels = size_t(m_dims[0]) * size_t(m_dims[1]);
        for (int i = 0; i < count; ++i) {
            addSlice(z + i, texels + size_t(i) * sliceTexels, scale);
        }
    }

    // The grid, x fastest, once every slice was added.
    std::vector<uint16_t> levels() const {
        std::vector<uint16_t> grid;
        grid.reserve(size_t(m_blocks[0]) * size_t(m_blocks[1]) * size_t(m_blocks[2]));
        const size_t plane = size_t(m_blocks[0]) * size_t(m_blocks[1]);
        for (int bz = 0; bz < m_blocks[2]; ++bz) {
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

    int blocks(int axis) const { return m_blocks[axis]; }

  private:
    template <typename Texel> void addSlice(int z, const Texel* slice, int scale) {
        const int bx = m_blocks[0];
        for (int y = 0; y < m_dims[1]; ++y) {
            const Texel* row = slice + size_t(y) * size_t(m_dims[0]);
            for (int b = 0; b < bx; ++b) {
                const int last = lastSampleAround(b, m_dims[0]);
                Texel level = 0;
                for (int x = firstSampleAround(b); x <= last; ++x) {
                    level = std::max(level, row[x]);
                }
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

    int m_dims[3];
    int m_blocks[3];
    std::vector<uint16_t> m_rows;
    std::vector<uint16_t> m_planes;
};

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

// The grid is read texel by texel (texelFetch), so it is never filtered.
GLuint uploadBlockMaxima(GLenum unit, const BlockMaxima& maxima) {
    const std::vector<uint16_t> levels = maxima.levels();
    const GLuint name = newTextureOnUnit(unit, GL_TEXTURE_3D);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, maxima.blocks(0), maxima.blocks(1), maxima.blocks(2), 0,
                 GL_RED, GL_UNSIGNED_SHORT, levels.data());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    return name;
}

struct VolumeTextures {
    GLuint volume;
    GLuint blockMaxima;
};

// Equalized values as 16-bit luminance texels, or as bytes for volumes of one byte per
// sample, whose map runs to 255; and the volume's block maxima.  Leaves `unit` active.
VolumeTextures uploadVolume(GLenum unit, GLenum gridUnit, const Import::ImgFormat& record,
                            const unsigned int* map) {
    const Equalize::Samples samples = samplesOf(record);
    BlockMaxima maxima(samples.dimx, samples.dimy, samples.dimz);
    const GLuint name = newTextureOnUnit(unit, GL_TEXTURE_3D);
    if (Equalize::LevelBits(samples) == 8) {
        uploadRemapped<uint8_t>(samples, map, GL_UNSIGNED_BYTE, maxima);
    } else {
        uploadRemapped<uint16_t>(samples, map, GL_UNSIGNED_SHORT, maxima);
    }
    setSamplingState(GL_TEXTURE_3D);
    const GLuint grid = uploadBlockMaxima(gridUnit, maxima);
    glActiveTexture(unit);
    return {name, grid};
}

// The equalized value below which linear filtering of the table reads only zero entries:
// table entry i sits at (i + 0.5) / n, so with z leading zeros every value up to
// (z - 0.5) / n gives zero.  A table of zeros only hides every value.
float transparentBelow(const unsigned char* table, int n) {
    const int zeros =
        int(std::find_if(table, table + n, [](unsigned char e) { return e != 0; }) - table);
    if (zeros == n) {
        return 2.0f;
    }
    return zeros == 0 ? 0.0f : (float(zeros) - 0.5f) / float(n);
}

// The window ramp over the whole range of the volume's equalized values.
GLuint uploadTransferFunction(GLenum unit, const Import::ImgFormat& record,
                              float* transparentBelowValue) {
    const int bits = Equalize::LevelBits(samplesOf(record));
    int dim = 0;
    unsigned char* tf = nullptr;
    TransferFunction tfunc;
    tfunc.GetGrayScaleTF(kWindowRamp, 0, 1 << bits, &dim, &tf, uint16_t(bits));
    const std::unique_ptr<unsigned char[]> table(tf);
    *transparentBelowValue = transparentBelow(table.get(), dim);
    const GLuint name = newTextureOnUnit(unit, GL_TEXTURE_1D);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, dim, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 table.get());
    setSamplingState(GL_TEXTURE_1D);
    return name;
}

// The sampling-steps setting of the ray-casting program: samples per unit length of the
// reference volume's texture space.
const int kStepsMode = 300;

GLint uniformOf(GLuint program, const char* name) {
    return glGetUniformLocation(program, name);
}

void bindTextureOnUnit(GLenum unit, GLenum target, GLuint texture) {
    glActiveTexture(unit);
    glBindTexture(target, texture);
}

// Both volumes are read between their samples: the filters are set again at every frame.
void bindVolumeOnUnit(GLenum unit, GLuint texture) {
    bindTextureOnUnit(unit, GL_TEXTURE_3D, texture);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// How every pass of the frame begins on the target that is bound: clear colour (0, 0, 0, 1),
// a clear of colour and depth, then the viewport over the whole target.
void clearPass(int width, int height) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);
}

void deleteTarget(quorFrameBufferObject*& target) {
    delete target;
    target = nullptr;
}

quorFrameBufferObject* newFaceTarget(int width, int height) {
    return new quorFrameBufferObject(width, height, GL_TEXTURE_2D,
                                     quorFrameBufferObject::NoAttachment);
}

} // namespace

// Runs during static initialisation, before any GL context exists: no graphics call here.
quorRender3D::quorRender3D() = default;

quorRender3D::~quorRender3D() {
    delete[] m_mapRef;
    delete[] m_mapFloat;
    delete m_BackFBO;
    delete m_FrontFBO;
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
    const VolumeTextures reference = uploadVolume(GL_TEXTURE0, GL_TEXTURE6, *m_RefData, m_mapRef);
    m_refTexture = reference.volume;
    m_refBlockMaxima = reference.blockMaxima;
    m_mapFloat = rebuiltMap(*m_FloatData, m_mapFloat);
    const VolumeTextures floating =
        uploadVolume(GL_TEXTURE1, GL_TEXTURE7, *m_FloatData, m_mapFloat);
    m_floatTexture = floating.volume;
    m_floatBlockMaxima = floating.blockMaxima;
}

// Leaves texture unit 3 active.
void quorRender3D::loadTransferFtoTexture() {
    m_refTF = uploadTransferFunction(GL_TEXTURE2, *m_RefData, &m_refTransparentBelow);
    m_floatTF = uploadTransferFunction(GL_TEXTURE3, *m_FloatData, &m_floatTransparentBelow);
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

void quorRender3D::initialize(int width, int height) {
    m_iWidth = width;
    m_iHeight = height;
    // The viewer initializes once; a second call must not lose the first call's targets.
    deleteTarget(m_BackFBO);
    deleteTarget(m_FrontFBO);
    m_BackFBO = newFaceTarget(width, height);
    m_FrontFBO = newFaceTarget(width, height);
    m_fClipXLeft = -1.0f;
    m_fClipXRight = 1.0f;
    m_fClipYTop = 1.0f;
    m_fClipYBottom = -1.0f;
    m_fClipZBack = 1.0f;
    m_fClipZFront = -1.0f;

    Shaders shaders;
    m_ColorShader = shaders.carregueShaders("./shaders/position_is_color.vert",
                                            "./shaders/position_is_color.frag");
    m_RaytraceShader = shaders.carregueShaders("./shaders/raytrace.vert",
                                               "./shaders/castregister_with_planar_clipping.frag");
    loadVolumetoTexture();
    loadTransferFtoTexture();
    createVectorPlanes();
    createBuffers();
    initDrawCube();
    initRenderPlane();
    m_bInitialized = true;
}

void quorRender3D::createVectorPlanes() {
    v1 = vmath::Vector2f(-1.0f, -1.0f);
    v2 = vmath::Vector2f(1.0f, -1.0f);
    v3 = vmath::Vector2f(1.0f, 1.0f);
    v4 = vmath::Vector2f(-1.0f, 1.0f);
    vt1 = vmath::Vector2f(0.0f, 0.0f);
    vt2 = vmath::Vector2f(1.0f, 0.0f);
    vt3 = vmath::Vector2f(1.0f, 1.0f);
    vt4 = vmath::Vector2f(0.0f, 1.0f);
}

void quorRender3D::createBuffers() {
    glGenVertexArrays(1, &vaosCube);
    glGenBuffers(1, &vboCube);
    glGenBuffers(1, &eboCube);
    glGenVertexArrays(1, &vaosRenderPlane);
    glGenBuffers(1, &vboRenderPlane);
    glGenBuffers(1, &eboRenderPlane);
}

void quorRender3D::initRenderPlane() {
    const VertexData vertices[4] = {{v1, vt1}, {v2, vt2}, {v3, vt3}, {v4, vt4}};
    const GLushort indices[4] = {0, 1, 2, 3};
    glBindVertexArray(vaosRenderPlane);
    glBindBuffer(GL_ARRAY_BUFFER, vboRenderPlane);
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);

    size_t offset = 0;
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(VertexData),
                          reinterpret_cast<const void*>(offset));
    offset += sizeof(vmath::Vector2f);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(VertexData),
                          reinterpret_cast<const void*>(offset));

    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, eboRenderPlane);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
    glBindVertexArray(0);
}

// Faces left, back, right, front, bottom, top, four corners each, wound counter-clockwise
// seen from outside while the front bound lies below the back one, as the face culling of
// the frame expects.
void quorRender3D::initDrawCube() {
    const float xL = m_fClipXLeft, xR = m_fClipXRight;
    const float yT = m_fClipYTop, yB = m_fClipYBottom;
    const float zBk = m_fClipZBack, zFr = m_fClipZFront;
    vc1 = vmath::Vector3f(xL, yB, zFr);
    vc2 = vmath::Vector3f(xL, yB, zBk);
    vc3 = vmath::Vector3f(xL, yT, zBk);
    vc4 = vmath::Vector3f(xL, yT, zFr);
    vc5 = vmath::Vector3f(xL, yT, zBk);
    vc6 = vmath::Vector3f(xL, yB, zBk);
    vc7 = vmath::Vector3f(xR, yB, zBk);
    vc8 = vmath::Vector3f(xR, yT, zBk);
    vc9 = vmath::Vector3f(xR, yT, zFr);
    vc10 = vmath::Vector3f(xR, yT, zBk);
    vc11 = vmath::Vector3f(xR, yB, zBk);
    vc12 = vmath::Vector3f(xR, yB, zFr);
    vc13 = vmath::Vector3f(xR, yT, zFr);
    vc14 = vmath::Vector3f(xR, yB, zFr);
    vc15 = vmath::Vector3f(xL, yB, zFr);
    vc16 = vmath::Vector3f(xL, yT, zFr);
    vc17 = vmath::Vector3f(xL, yB, zFr);
    vc18 = vmath::Vector3f(xR, yB, zFr);
    vc19 = vmath::Vector3f(xR, yB, zBk);
    vc20 = vmath::Vector3f(xL, yB, zBk);
    vc21 = vmath::Vector3f(xL, yT, zFr);
    vc22 = vmath::Vector3f(xL, yT, zBk);
    vc23 = vmath::Vector3f(xR, yT, zBk);
    vc24 = vmath::Vector3f(xR, yT, zFr);

    const VertexDataCube vertices[24] = {{vc1},  {vc2},  {vc3},  {vc4},  {vc5},  {vc6},
                                         {vc7},  {vc8},  {vc9},  {vc10}, {vc11}, {vc12},
                                         {vc13}, {vc14}, {vc15}, {vc16}, {vc17}, {vc18},
                                         {vc19}, {vc20}, {vc21}, {vc22}, {vc23}, {vc24}};
    GLushort indices[24];
    for (GLushort i = 0; i < 24; ++i) {
        indices[i] = i;
    }
    glBindVertexArray(vaosCube);
    glBindBuffer(GL_ARRAY_BUFFER, vboCube);
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, eboCube);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_DYNAMIC_DRAW);
}

void quorRender3D::itlDrawColorCube(vmath::Matrix4f mvp) {
    initDrawCube();
    glUseProgram(m_ColorShader);
    glUniformMatrix4fv(uniformOf(m_ColorShader, "mvp_matrix"), 1, GL_FALSE, mvp);
    glUniform4fv(uniformOf(m_ColorShader, "scaleFactors"), 1, m_refScaleFactors);
    drawCube();
    glUseProgram(0);
}

void quorRender3D::drawCube() {
    const size_t faceBytes = 4 * sizeof(GLushort);
    glBindVertexArray(vaosCube);
    for (size_t face = 0; face < 6; ++face) {
        glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT,
                       reinterpret_cast<const void*>(face * faceBytes));
    }
    glBindVertexArray(0);
}

void quorRender3D::render() {
    m_modelViewMatrix = (m_translationMatrix * m_rotationMatrix) * m_scalationMatrix;
    const vmath::Matrix4f mvp = m_projectionMatrix * m_modelViewMatrix;
    preRender(mvp);
    raycasting();
}

// Culling front faces leaves the back faces, where the rays leave the cube; culling back
// faces leaves the front faces, where they enter.  Back-face culling stays on afterwards.
void quorRender3D::preRender(vmath::Matrix4f mvp) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    m_BackFBO->binding();
    clearPass(m_iWidth, m_iHeight);
    // Once more, now under the target's own viewport.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    itlDrawColorCube(mvp);
    m_BackFBO->releasing();

    glCullFace(GL_BACK);
    m_FrontFBO->binding();
    clearPass(m_iWidth, m_iHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    itlDrawColorCube(mvp);
    m_FrontFBO->releasing();
}

// Draws into the window.  The fifteen uniforms of the program's contract are set in their
// fixed order, each location looked up anew; the skipping grids follow them.  Leaves the
// textures bound and unit 5 active.
void quorRender3D::raycasting() {
    clearPass(m_iWidth, m_iHeight);
    const GLuint program = m_RaytraceShader;
    glUseProgram(program);
    glUniform1i(uniformOf(program, "width"), m_RefData->dims[0]);
    glUniform1i(uniformOf(program, "height"), m_RefData->dims[1]);
    glUniform1i(uniformOf(program, "depth"), m_RefData->dims[2]);
    glUniform1i(uniformOf(program, "steps_mode"), kStepsMode);
    bindVolumeOnUnit(GL_TEXTURE0, m_refTexture);
    glUniform1i(uniformOf(program, "ref_volumetexture"), 0);
    bindVolumeOnUnit(GL_TEXTURE1, m_floatTexture);
    glUniform1i(uniformOf(program, "float_volumetexture"), 1);
    bindTextureOnUnit(GL_TEXTURE2, GL_TEXTURE_1D, m_refTF);
    glUniform1i(uniformOf(program, "ref_transferfunction"), 2);
    bindTextureOnUnit(GL_TEXTURE3, GL_TEXTURE_1D, m_floatTF);
    glUniform1i(uniformOf(program, "float_transferfunction"), 3);
    bindTextureOnUnit(GL_TEXTURE4, GL_TEXTURE_2D, m_BackFBO->getTexture());
    glUniform1i(uniformOf(program, "backface_fbo"), 4);
    bindTextureOnUnit(GL_TEXTURE5, GL_TEXTURE_2D, m_FrontFBO->getTexture());
    glUniform1i(uniformOf(program, "frontface_fbo"), 5);
    // The matrix holds the file's numbers in file order: transposed, the program receives
    // the rows as written.
    glUniformMatrix4fv(uniformOf(program, "inv_registration_matrix"), 1, GL_TRUE,
                       m_registration_matrix_inv);
    glUniform4fv(uniformOf(program, "ref_phyDimensions"), 1, m_refPhyDimensions);
    glUniform4fv(uniformOf(program, "float_phyDimensions"), 1, m_floatPhyDimensions);
    glUniform1f(uniformOf(program, "noise_threshold"), m_refThreshold);
    glUniform1f(uniformOf(program, "blending_factor"), m_blender);
    bindEmptySpaceSkipping();
    drawPlaneRayTraced();
    glUseProgram(0);
}

// Units 6 and 7 lie beyond the six of the contract; unit 5 is made active again after them.
void quorRender3D::bindEmptySpaceSkipping() {
    const GLuint program = m_RaytraceShader;
    bindTextureOnUnit(GL_TEXTURE6, GL_TEXTURE_3D, m_refBlockMaxima);
    glUniform1i(uniformOf(program, "ref_block_maxima"), 6);
    bindTextureOnUnit(GL_TEXTURE7, GL_TEXTURE_3D, m_floatBlockMaxima);
    glUniform1i(uniformOf(program, "float_block_maxima"), 7);
    glUniform1f(uniformOf(program, "ref_transparent_below"), m_refTransparentBelow);
    glUniform1f(uniformOf(program, "float_transparent_below"), m_floatTransparentBelow);
    glActiveTexture(GL_TEXTURE5);
}

void quorRender3D::drawPlaneRayTraced() {
    glBindVertexArray(vaosRenderPlane);
    glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
}

// The projection ignores the size: a window that is not square stretches the picture.
void quorRender3D::resize(int width, int height) {
    m_projectionMatrix = vmath::Matrix4f::createOrtho(-1.0f, 1.0f, -1.0f, 1.0f, -100.0f, 100.0f);
    deleteTarget(m_BackFBO);
    deleteTarget(m_FrontFBO);
    m_BackFBO = newFaceTarget(width, height);
    m_FrontFBO = newFaceTarget(width, height);
    m_iHeight = height;
    m_iWidth = width;
}

void quorRender3D::setRotation(float ax, float ay, float az) {
    m_rotationMatrix = vmath::Matrix4f::createRotationAroundAxis(ax, ay, az);
}

// Written through a fresh stream, so that the factor always comes out in the default float
// format, whatever flags std::cout carries.
void quorRender3D::setBlender(float blender) {
    m_blender = blender;
    std::ostringstream text;
    text << "blender: " << blender << '\n';
    std::cout << text.str() << std::flush;
}

void quorRender3D::setClipLeftX(float left_x) {
    m_fClipXLeft = (left_x / float(m_RefData->dims[0])) * 2.0f - 1.0f;
}

int quorRender3D::getMaxSliceLeft() {
    return m_maxSliceLeft;
}

int quorRender3D::getStartThreshold() const {
    return startThreshold(*m_RefData);
}

int quorRender3D::getMaxThreshold() const {
    return m_RefData->umax;
}

float quorRender3D::getBlender() const {
    return m_blender;
}
