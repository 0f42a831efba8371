#pragma once

#include "memory_volume.h"
#include "picture/picture.h"
#include "render_test_access.h"

#include <array>
#include <string>
#include <vector>

// What the frame tests share: the test window sized for a frame, pictures read back from it,
// phantom volumes whose picture can be predicted, and a renderer set up the way the viewer
// sets up its own.
namespace quorlyn_test {

using Dims = std::array<int, 3>;
using Position = std::array<double, 3>;

// Makes the hidden test window width x height pixels and checks that its back buffer now
// holds that many; false (with the reason on standard error) when it does not.
bool sizeWindow(int width, int height);

using quorlyn_picture::Picture;

// Phantom volumes: the value of every sample, x fastest.  A sample belongs to a shape when
// its centre (index + 0.5) does.
std::vector<int> ballValues(const Dims& dims, const Position& centre, double radius, int inside,
                            int outside);
std::vector<int> boxValues(const Dims& dims, const Dims& low, const Dims& high, int inside,
                           int outside);
// Values first .. last, spread over the samples in a scrambled order.
std::vector<int> noiseValues(const Dims& dims, int first, int last);
MemoryVolume recordOf(const Dims& dims, const std::vector<int>& values, int nbitsalloc = 16,
                      const double (&space)[3] = {1.0, 1.0, 1.0});
// Scattered values 0 to 100, for tests whose pictures do not matter.
MemoryVolume noiseRecord(const Dims& dims);
// A copy of the record whose samples lie in mapped memory, as the import hands them out, for a
// renderer to release (ReleaseSampleBuffer).
VolumeRecord mappedCopy(const MemoryVolume& record);

// One integer of the GL's state.
GLint integerState(GLenum name);

// Texture queries, made on unit 9, which the renderer never uses; they leave unit 5 active,
// as a frame leaves it.
GLint textureLevelParameter(GLenum target, GLuint texture, GLenum name);
// Level 0 of a texture in the given format and type: `bytes` bytes.
std::vector<unsigned char> textureBytes(GLenum target, GLuint texture, GLenum format, GLenum type,
                                        size_t bytes);

// Where a position along one axis of the reference volume lands on the window at the start
// view (no rotation): index position (0 .. samples) to texture space, cube space, the cube's
// proportions and the orthographic -1..1 projection, in pixels from the window's edge.
double windowPosition(double index, int samples, float scaleFactor, int pixels);

// How a renderer starts: the viewer and the snapshot tool let the samples go once uploaded and
// equalize the volumes ahead, while their context is made.
struct StartUp {
    bool releaseSamples = false;
    bool equalizeAhead = false;
};

// A renderer that went through the viewer's start-up with two records and a registration
// matrix given as the text of its file, sized for frames of width x height.  Its GL objects
// are released when it goes.
class FrameRenderer {
  public:
    FrameRenderer(MemoryVolume& reference, MemoryVolume& floating, int width, int height,
                  const std::string& matrixText = "1 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1");
    // The same with records that the import filled; the registration file may be an ITK
    // transform file.
    FrameRenderer(VolumeRecord& reference, VolumeRecord& floating, int width, int height,
                  const std::string& matrixText, StartUp startUp = {});
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    quorRender3D& get() { return m_renderer; }
    quorRender3D* operator->() { return &m_renderer; }
    // Draws one frame and reads it back.
    Picture frame();
    // Sets the blending factor without its console line.
    void blend(float factor);

  private:
    quorRender3D m_renderer;
    int m_width;
    int m_height;
};

} // namespace quorlyn_test
