// The colour cube and the render plane: their vertices, buffers and attribute layouts, the
// cube following the clip bounds, and what the cube leaves in the two face targets.

#include "frame_fixture.h"
#include "gl_context.h"
#include "picture_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace quorlyn_test;
using Access = quorRender3DTestAccess;
using quorlyn_picture::region;
using quorlyn_picture::Tolerance;

namespace {

const int kSize = 64;

// Read through the array-buffer binding point, whatever the buffer serves as: binding an
// element buffer would change the vertex array that is bound.
template <typename T> std::vector<T> bufferContents(GLuint buffer) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    GLint bytes = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    std::vector<T> contents(size_t(bytes) / sizeof(T));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, bytes, contents.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return contents;
}

GLuint elementBufferOf(GLuint vertexArray) {
    glBindVertexArray(vertexArray);
    const GLint buffer = integerState(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    glBindVertexArray(0);
    return GLuint(buffer);
}

GLint bufferUsage(GLuint buffer) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    GLint usage = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return usage;
}

std::vector<float> cubeCorners(const quorRender3D& renderer) {
    std::vector<float> corners;
    for (const auto& corner : Access::cubeVectors(renderer)) {
        corners.insert(corners.end(), {corner.second->x, corner.second->y, corner.second->z});
    }
    return corners;
}

// The cube's faces as their corners name them: x left or right, y bottom or top, z front or
// back ('k'), four corners per face in drawing order.
const char* const kFaces[6][4] = {
    {"lbf", "lbk", "ltk", "ltf"}, // left
    {"ltk", "lbk", "rbk", "rtk"}, // back
    {"rtf", "rtk", "rbk", "rbf"}, // right
    {"rtf", "rbf", "lbf", "ltf"}, // front
    {"lbf", "rbf", "rbk", "lbk"}, // bottom
    {"ltf", "ltk", "rtk", "rtf"}, // top
};

std::vector<float> expectedCorners(const Access::Clip& clip) {
    std::vector<float> corners;
    for (const auto& face : kFaces) {
        for (const char* corner : face) {
            corners.push_back(corner[0] == 'l' ? clip.xLeft : clip.xRight);
            corners.push_back(corner[1] == 'b' ? clip.yBottom : clip.yTop);
            corners.push_back(corner[2] == 'f' ? clip.zFront : clip.zBack);
        }
    }
    return corners;
}

class ProxyGeometry : public testing::Test {
  protected:
    ProxyGeometry()
        : reference(noiseRecord({16, 16, 16})), floating(noiseRecord({16, 16, 16})),
          renderer(reference, floating, kSize, kSize) {}

    void drawCubeOnce() { renderer->itlDrawColorCube(vmath::Matrix4f()); }

    MemoryVolume reference;
    MemoryVolume floating;
    FrameRenderer renderer;
};

TEST_F(ProxyGeometry, InitializeStartsWithTheWholeBoxAndBothTargets) {
    const Access::Clip clip = Access::clip(renderer.get());
    EXPECT_EQ(clip.xLeft, -1.0f);
    EXPECT_EQ(clip.xRight, 1.0f);
    EXPECT_EQ(clip.yTop, 1.0f);
    EXPECT_EQ(clip.yBottom, -1.0f);
    EXPECT_EQ(clip.zBack, 1.0f);
    EXPECT_EQ(clip.zFront, -1.0f);
    EXPECT_TRUE(Access::initialized(renderer.get()));
    EXPECT_NE(Access::backTarget(renderer.get()), nullptr);
    EXPECT_NE(Access::frontTarget(renderer.get()), nullptr);
    for (GLuint program :
         {Access::colourProgram(renderer.get()), Access::raytraceProgram(renderer.get())}) {
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << "program " << program;
    }
    // Names are handed out in increasing order: the buffers were made in the order given.
    const Access::Geometry g = Access::geometry(renderer.get());
    EXPECT_LT(g.vaosCube, g.vaosRenderPlane);
    EXPECT_LT(g.vboCube, g.eboCube);
    EXPECT_LT(g.eboCube, g.vboRenderPlane);
    EXPECT_LT(g.vboRenderPlane, g.eboRenderPlane);
}

TEST_F(ProxyGeometry, CubeCornersAndBuffersFollowTheStartClipBounds) {
    const std::vector<float> corners = cubeCorners(renderer.get());
    EXPECT_EQ(corners, expectedCorners(Access::clip(renderer.get())));
    // Vertex 0, vertex 6 and vertex 23.
    EXPECT_EQ(std::vector<float>(corners.begin(), corners.begin() + 3),
              (std::vector<float>{-1, -1, -1}));
    EXPECT_EQ(std::vector<float>(corners.begin() + 18, corners.begin() + 21),
              (std::vector<float>{1, -1, 1}));
    EXPECT_EQ(std::vector<float>(corners.end() - 3, corners.end()), (std::vector<float>{1, 1, -1}));

    const Access::Geometry g = Access::geometry(renderer.get());
    EXPECT_EQ(bufferContents<float>(g.vboCube), corners);
    EXPECT_EQ(bufferUsage(g.vboCube), GL_DYNAMIC_DRAW);
    std::vector<GLushort> indices(24);
    for (GLushort i = 0; i < 24; ++i) {
        indices[i] = i;
    }
    EXPECT_EQ(elementBufferOf(g.vaosCube), g.eboCube);
    EXPECT_EQ(bufferContents<GLushort>(g.eboCube), indices);
    EXPECT_EQ(bufferUsage(g.eboCube), GL_DYNAMIC_DRAW);
}

// Seen from outside, each face's corners run counter-clockwise, GL's front-facing order:
// (v1 - v0) x (v2 - v0) points out of the cube.
TEST_F(ProxyGeometry, EveryFaceIsWoundCounterClockwiseFromOutside) {
    const std::vector<float> c = cubeCorners(renderer.get());
    for (int face = 0; face < 6; ++face) {
        const float* v0 = &c[size_t(face * 12)];
        const float* v1 = v0 + 3;
        const float* v2 = v0 + 6;
        const float a[3] = {v1[0] - v0[0], v1[1] - v0[1], v1[2] - v0[2]};
        const float b[3] = {v2[0] - v0[0], v2[1] - v0[1], v2[2] - v0[2]};
        const float normal[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
        // The face's centre points out of the cube's centre, the origin.
        float outwards = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float centre = (v0[axis] + v1[axis] + v2[axis] + v0[9 + axis]) / 4;
            outwards += normal[axis] * centre;
        }
        EXPECT_GT(outwards, 0.0f) << "face " << face;
    }
}

TEST_F(ProxyGeometry, MovingTheLeftBoundMovesTheTwelveCornersOnTheLeftPlane) {
    renderer->setClipLeftX(8.0f); // half of 16 samples: x = 0
    drawCubeOnce();

    const std::vector<float> corners = cubeCorners(renderer.get());
    const std::vector<int> onLeftPlane = {0, 1, 2, 3, 4, 5, 14, 15, 16, 19, 20, 21};
    for (int vertex = 0; vertex < 24; ++vertex) {
        const bool left =
            std::find(onLeftPlane.begin(), onLeftPlane.end(), vertex) != onLeftPlane.end();
        EXPECT_EQ(corners[size_t(vertex * 3)], left ? 0.0f : 1.0f) << "vertex " << vertex;
    }
    EXPECT_EQ(bufferContents<float>(Access::geometry(renderer.get()).vboCube), corners)
        << "the next draw uses the moved corners";
}

TEST_F(ProxyGeometry, DrawingTheCubeLeavesProgramZeroAndNoVertexArray) {
    drawCubeOnce();

    EXPECT_EQ(integerState(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integerState(GL_VERTEX_ARRAY_BINDING), 0);
}

struct Attribute {
    GLint enabled, size, type, normalized, stride;
    size_t offset;
    bool operator==(const Attribute& o) const {
        return enabled == o.enabled && size == o.size && type == o.type &&
               normalized == o.normalized && stride == o.stride && offset == o.offset;
    }
};

std::ostream& operator<<(std::ostream& os, const Attribute& a) {
    return os << "enabled " << a.enabled << ", size " << a.size << ", type " << a.type
              << ", normalized " << a.normalized << ", stride " << a.stride << ", offset "
              << a.offset;
}

Attribute attributeOf(GLuint vertexArray, GLuint location) {
    Attribute a{};
    glBindVertexArray(vertexArray);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_TYPE, &a.type);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &a.normalized);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    a.offset = reinterpret_cast<size_t>(pointer);
    glBindVertexArray(0);
    return a;
}

TEST_F(ProxyGeometry, VertexArraysLayOutTheirAttributes) {
    const Access::Geometry g = Access::geometry(renderer.get());
    EXPECT_EQ(attributeOf(g.vaosCube, 0), (Attribute{GL_TRUE, 3, GL_FLOAT, GL_FALSE, 0, 0}));
    EXPECT_EQ(attributeOf(g.vaosCube, 1).enabled, GL_FALSE);
    EXPECT_EQ(attributeOf(g.vaosRenderPlane, 0),
              (Attribute{GL_TRUE, 2, GL_FLOAT, GL_FALSE, 16, 0}));
    EXPECT_EQ(attributeOf(g.vaosRenderPlane, 1),
              (Attribute{GL_TRUE, 2, GL_FLOAT, GL_FALSE, 16, 8}));
}

TEST_F(ProxyGeometry, RenderPlaneCoversTheViewportWithItsTextureCoordinates) {
    const Access::Geometry g = Access::geometry(renderer.get());
    // Position, then texture coordinate, for each corner.
    const std::vector<float> plane = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    EXPECT_EQ(bufferContents<float>(g.vboRenderPlane), plane);
    EXPECT_EQ(bufferUsage(g.vboRenderPlane), GL_STATIC_DRAW);
    EXPECT_EQ(elementBufferOf(g.vaosRenderPlane), g.eboRenderPlane);
    EXPECT_EQ(bufferContents<GLushort>(g.eboRenderPlane), (std::vector<GLushort>{0, 1, 2, 3}));
    EXPECT_EQ(bufferUsage(g.eboRenderPlane), GL_STATIC_DRAW);
}

// --- What the cube leaves in the face targets ---------------------------------------------

Picture targetTexels(const quorFrameBufferObject* target) {
    const std::vector<unsigned char> texels = textureBytes(
        GL_TEXTURE_2D, target->getTexture(), GL_RGBA, GL_UNSIGNED_BYTE, size_t(kSize) * kSize * 4);
    return quorlyn_picture::fromBottomRows(kSize, kSize, 4, texels.data());
}

// The face target that a cube of half the window's height leaves: over the middle half of the
// rows, each texel holds its reference texture position as colour (x across the width, y up the
// cube, z as given) and opacity 1, rounded to 8 bits; the rows above and below keep the clear
// colour (0, 0, 0, 1).
const int kCubeTopRow = kSize / 4;
const int kCubeRows = kSize / 2;

Picture expectedFaces(uint8_t z) {
    Picture faces(kSize, kSize, 4);
    for (int row = 0; row < kSize; ++row) {
        // Rows run from the top; the cube's y runs upwards, from 0 at its bottom to 1 at its top.
        const double cubeY = (kCubeTopRow + kCubeRows - row - 0.5) / kCubeRows;
        const bool onCube = row >= kCubeTopRow && row < kCubeTopRow + kCubeRows;
        for (int column = 0; column < kSize; ++column) {
            uint8_t* texel = faces.pixel(column, row);
            if (onCube) {
                texel[0] = uint8_t(std::lround((column + 0.5) / kSize * 255));
                texel[1] = uint8_t(std::lround(cubeY * 255));
                texel[2] = z;
            }
            texel[3] = 255;
        }
    }
    return faces;
}

Picture rows(const Picture& picture, int top, int count) {
    return region(picture, 0, top, picture.width, count);
}

// The GL writes each position rounded to 8 bits, which may round the other way than the
// expected picture: one step at most.  Beside the cube nothing is drawn: the clear colour
// exactly.
const Tolerance kRoundedPosition{1, 1.0};
const Tolerance kClearColour{0, 0.0};

// A reference volume of half as many rows draws a cube half as high: its faces cover the
// middle half of the rows.
TEST(FaceTargets, HoldTheCubeFacesAsPositionsInTheReferenceProportions) {
    MemoryVolume reference = noiseRecord({16, 8, 16});
    MemoryVolume floating = noiseRecord({16, 16, 16});
    FrameRenderer renderer(reference, floating, kSize, kSize);

    renderer->render();

    const struct {
        const char* name;
        const quorFrameBufferObject* target;
        uint8_t z;
    } targets[] = {{"back_faces", Access::backTarget(renderer.get()), 0},
                   {"front_faces", Access::frontTarget(renderer.get()), 255}};
    for (const auto& t : targets) {
        SCOPED_TRACE(t.name);
        const Picture texels = targetTexels(t.target);
        const Picture expected = expectedFaces(t.z);
        const int belowCube = kCubeTopRow + kCubeRows;
        EXPECT_TRUE(picturesMatch(rows(texels, kCubeTopRow, kCubeRows),
                                  rows(expected, kCubeTopRow, kCubeRows), kRoundedPosition,
                                  std::string(t.name) + "_cube"));
        EXPECT_TRUE(picturesMatch(rows(texels, 0, kCubeTopRow), rows(expected, 0, kCubeTopRow),
                                  kClearColour, std::string(t.name) + "_above"));
        EXPECT_TRUE(picturesMatch(rows(texels, belowCube, kSize - belowCube),
                                  rows(expected, belowCube, kSize - belowCube), kClearColour,
                                  std::string(t.name) + "_below"));
    }
}

} // namespace
