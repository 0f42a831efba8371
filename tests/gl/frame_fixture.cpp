/*
 * Sizes the hidden test window, makes volumes of known content, reads GL state back and takes a
 * renderer through its start-up. The phantom makers return plain sample lists, which recordOf
 * turns into volumes; a FrameRenderer starts on two of these and hands out its frames as pictures.
 * The window needs its size before a frame is drawn, because frames are read from its back buffer.
 */
#include "frame_fixture.h"

#include "picture/glReadback.h"
#include "platform/guardedMapping.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace quorlyn_test {

namespace {

// A colour that no cleared or drawn frame leaves by chance.
const unsigned char kProbe[3] = {51, 102, 153};

bool backBufferHoldsCorner(int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    // The probe's bytes over 255 are 0.2, 0.4 and 0.6, which an 8-bit channel turns back into 51,
    // 102 and 153, so the comparison can be exact.
    glClearColor(kProbe[0] / 255.0f, kProbe[1] / 255.0f, kProbe[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The corner farthest from the GL's origin, at the bottom left: the top right.
    const Picture picture = quorlyn_picture::readBackBuffer(width, height);
    return std::equal(kProbe, kProbe + 3, picture.pixel(width - 1, 0));
}

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// A matrix file with the given text, removed when the object goes.
class MatrixFile {
  public:
    explicit MatrixFile(const std::string& text) : m_path(temporaryFolder() + "/quorlyn_XXXXXX") {
        // mkstemp writes the unique name over the six X's in place, so m_path names the real file
        // for path() and the destructor.
        const int fd = mkstemp(&m_path[0]);
        EXPECT_GE(fd, 0) << "cannot create " << m_path;
        if (fd >= 0) {
            EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
            close(fd);
        }
    }
    ~MatrixFile() { std::remove(m_path.c_str()); }
    const char* path() const { return m_path.c_str(); }

  private:
    std::string m_path;
};

} // namespace

// A hidden window keeps no picture of its own: its front buffer reads back as zeros.  The
// frame is read from the back buffer before any swap, which the driver keeps in memory.  The
// driver takes a new window size only at a buffer swap, so the swap here comes before any
// frame is drawn; until then the back buffer keeps its old size and reads beyond it return
// garbage, which the check of the far corner catches.
bool sizeWindow(int width, int height) {
    glutReshapeWindow(width, height);
    glutMainLoopEvent();
    glutSwapBuffers();
    glutMainLoopEvent();
    if (!backBufferHoldsCorner(width, height)) {
        std::fprintf(stderr, "the test window's back buffer is not %d x %d pixels\n", width,
                     height);
        return false;
    }
    return true;
}

namespace {

// Sample (x, y, z) lands at x + dims[0] * (y + dims[1] * z): in a 48 x 40 x 32 volume, sample (2,
// 1, 0) is value 50.
template <typename Inside>
std::vector<int> shapeValues(const Dims& dims, Inside inside, int in, int out) {
    std::vector<int> values;
    values.reserve(size_t(dims[0]) * size_t(dims[1]) * size_t(dims[2]));
    for (int z = 0; z < dims[2]; ++z) {
        for (int y = 0; y < dims[1]; ++y) {
            for (int x = 0; x < dims[0]; ++x) {
                values.push_back(inside(Position{x + 0.5, y + 0.5, z + 0.5}) ? in : out);
            }
        }
    }
    return values;
}

} // namespace

std::vector<int> ballValues(const Dims& dims, const Position& centre, double radius, int inside,
                            int outside) {
    return shapeValues(
        dims,
        [&](const Position& p) {
            const double dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
            // A centre exactly on the surface counts as inside. Along one axis with centre 20 and
            // radius 12, sample 31 (centre 31.5) is in and sample 32 (centre 32.5) is out.
            return dx * dx + dy * dy + dz * dz <= radius * radius;
        },
        inside, outside);
}

std::vector<int> boxValues(const Dims& dims, const Dims& low, const Dims& high, int inside,
                           int outside) {
    return shapeValues(
        dims,
        [&](const Position& p) {
            for (int axis = 0; axis < 3; ++axis) {
                // The bounds are edges between samples, so low 2 and high 5 take samples 2, 3 and
                // 4: the centre of sample 5 is 5.5.
                if (p[size_t(axis)] < low[size_t(axis)] || p[size_t(axis)] > high[size_t(axis)]) {
                    return false;
                }
            }
            return true;
        },
        inside, outside);
}

std::vector<int> noiseValues(const Dims& dims, int first, int last) {
    const size_t count = size_t(dims[0]) * size_t(dims[1]) * size_t(dims[2]);
    const size_t distinct = size_t(last - first + 1);
    std::vector<int> values(count);
    for (size_t i = 0; i < count; ++i) {
        // 7919 is prime, so unless the number of distinct values is a multiple of it, each run of
        // that many samples takes every value once. For 0 to 100 the list starts 13, 54, 95.
        values[i] = first + int((i * 7919 + 13) % distinct);
    }
    return values;
}

MemoryVolume recordOf(const Dims& dims, const std::vector<int>& values, int nbitsalloc,
                      const double (&space)[3]) {
    const uint16_t counts[3] = {uint16_t(dims[0]), uint16_t(dims[1]), uint16_t(dims[2])};
    return MemoryVolume(counts, nbitsalloc, values, space);
}

MemoryVolume noiseRecord(const Dims& dims) {
    return recordOf(dims, noiseValues(dims, 0, 100));
}

VolumeRecord mappedCopy(const MemoryVolume& record) {
    VolumeRecord copy = record.record();
    GuardedMapping samples = GuardedMapping::privateMemory(copy.length);
    // The struct copy still points at the source's samples here, so the bytes must be copied
    // before its buffer is replaced.
    std::memcpy(samples.data(), copy.buffer, copy.length);
    copy.buffer = samples.release();
    return copy;
}

namespace {

template <typename Query> void onQueryUnit(GLenum target, GLuint texture, Query query) {
    glActiveTexture(GL_TEXTURE9);
    glBindTexture(target, texture);
    query();
    glBindTexture(target, 0);
    glActiveTexture(GL_TEXTURE5);
}

} // namespace

GLint integerState(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

GLint textureLevelParameter(GLenum target, GLuint texture, GLenum name) {
    GLint value = 0;
    onQueryUnit(target, texture, [&] { glGetTexLevelParameteriv(target, 0, name, &value); });
    return value;
}

std::vector<unsigned char> textureBytes(GLenum target, GLuint texture, GLenum format, GLenum type,
                                        size_t bytes) {
    std::vector<unsigned char> texels(bytes);
    onQueryUnit(target, texture, [&] {
        // Rows are packed without padding, so the buffer holds width x height x depth texels and
        // no more; the GL's default alignment of 4 is put back afterwards.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(target, 0, format, type, texels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    });
    return texels;
}

double windowPosition(double index, int samples, float scaleFactor, int pixels) {
    // With a scale factor of 0.5 and 100 pixels, index 0 becomes -1 in the cube and lands on pixel
    // 25; the middle index becomes 0 and lands on pixel 50.
    const double cube = 2.0 * index / samples - 1.0;
    return 0.5 * (cube * scaleFactor + 1.0) * pixels;
}

FrameRenderer::FrameRenderer(MemoryVolume& reference, MemoryVolume& floating, int width, int height,
                             const std::string& matrixText)
    : FrameRenderer(*reference.get(), *floating.get(), width, height, matrixText) {}

FrameRenderer::FrameRenderer(VolumeRecord& reference, VolumeRecord& floating, int width, int height,
                             const std::string& matrixText, StartUp startUp)
    : m_width(width), m_height(height) {
    const MatrixFile matrix(matrixText);
    // The matrix echo and the shader logs are other tests' business.
    testing::internal::CaptureStdout();
    m_renderer.setAcquisition(&reference, &floating);
    if (startUp.releaseSamples) {
        m_renderer.releaseSamplesOnceUploaded();
    }
    const bool matrixRead = m_renderer.readMatrix(matrix.path());
    if (startUp.equalizeAhead) {
        m_renderer.startEqualizing();
    }
    m_renderer.initialize(width, height);
    m_renderer.resize(width, height);
    testing::internal::GetCapturedStdout();
    // Checked only after the capture ends, since googletest prints failures to standard output and
    // the capture would swallow the message.
    EXPECT_TRUE(matrixRead);
}

Picture FrameRenderer::frame() {
    m_renderer.render();
    // The size is the constructor's: a resize through operator-> does not change what is read
    // here.
    return quorlyn_picture::readBackBuffer(m_width, m_height);
}

void FrameRenderer::blend(float factor) {
    // googletest allows one capture of standard output at a time, so this must not be called
    // inside another.
    testing::internal::CaptureStdout();
    m_renderer.setBlender(factor);
    testing::internal::GetCapturedStdout();
}

} // namespace quorlyn_test
