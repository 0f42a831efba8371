#include "gl/quorFrameBufferObject.h"
#include "gl/shaders.h"
#include "gl_context.h"
#include "picture/glReadback.h"
#include "picture_check.h"
#include "render/colourMaps.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quorlyn_picture::Picture;
using quorlyn_test::picturesMatch;
using NameTypes = std::map<std::string, GLenum>;

GLuint loadQuietly(const char* vertexFileName, const char* fragmentFileName) {
    testing::internal::CaptureStdout();
    Shaders shaders;
    const GLuint program = shaders.carregueShaders(vertexFileName, fragmentFileName);
    testing::internal::GetCapturedStdout();
    return program;
}

GLuint colourProgram() {
    return loadQuietly("./shaders/position_is_color.vert", "./shaders/position_is_color.frag");
}

GLuint raycastProgram() {
    return loadQuietly("./shaders/raytrace.vert",
                       "./shaders/castregister_with_planar_clipping.frag");
}

// glGetActiveUniform and glGetActiveAttrib take the same arguments.
using ActiveVariableGetter = PFNGLGETACTIVEATTRIBPROC;

NameTypes activeVariables(GLuint program, GLenum countName, ActiveVariableGetter getActive) {
    NameTypes variables;
    GLint count = 0;
    glGetProgramiv(program, countName, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[128] = {};
        GLint size = 0;
        GLenum type = 0;
        getActive(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        variables[name] = type;
    }
    return variables;
}

NameTypes activeUniforms(GLuint program) {
    return activeVariables(program, GL_ACTIVE_UNIFORMS, glGetActiveUniform);
}

// Active attributes by the location the shaders declare for them.
std::map<GLint, GLenum> attributeLocations(GLuint program) {
    std::map<GLint, GLenum> attributes;
    for (const auto& [name, type] :
         activeVariables(program, GL_ACTIVE_ATTRIBUTES, glGetActiveAttrib)) {
        attributes[glGetAttribLocation(program, name.c_str())] = type;
    }
    return attributes;
}

TEST(ColourProgram, HonoursTheContract) {
    const GLuint program = colourProgram();

    const NameTypes expected = {{"mvp_matrix", GL_FLOAT_MAT4}, {"scaleFactors", GL_FLOAT_VEC4}};
    EXPECT_EQ(activeUniforms(program), expected);
    const std::map<GLint, GLenum> attributes = {{0, GL_FLOAT_VEC3}};
    EXPECT_EQ(attributeLocations(program), attributes);
}

TEST(RaycastProgram, HonoursTheContract) {
    const GLuint program = raycastProgram();

    // Every uniform the renderer sets must be active, or its value would be dropped: the
    // fifteen of the contract, the four of empty-space skipping and the colour table.
    const NameTypes expected = {
        {"width", GL_INT},
        {"height", GL_INT},
        {"depth", GL_INT},
        {"steps_mode", GL_INT},
        {"ref_volumetexture", GL_SAMPLER_3D},
        {"float_volumetexture", GL_SAMPLER_3D},
        {"ref_transferfunction", GL_SAMPLER_1D},
        {"float_transferfunction", GL_SAMPLER_1D},
        {"backface_fbo", GL_SAMPLER_2D},
        {"frontface_fbo", GL_SAMPLER_2D},
        {"inv_registration_matrix", GL_FLOAT_MAT4},
        {"ref_phyDimensions", GL_FLOAT_VEC4},
        {"float_phyDimensions", GL_FLOAT_VEC4},
        {"noise_threshold", GL_FLOAT},
        {"blending_factor", GL_FLOAT},
        {"ref_block_maxima", GL_SAMPLER_3D},
        {"float_block_maxima", GL_SAMPLER_3D},
        {"ref_transparent_below", GL_FLOAT},
        {"float_transparent_below", GL_FLOAT},
        {"float_colourtable", GL_SAMPLER_1D},
    };
    EXPECT_EQ(activeUniforms(program), expected);
    const std::map<GLint, GLenum> attributes = {{0, GL_FLOAT_VEC2}, {1, GL_FLOAT_VEC2}};
    EXPECT_EQ(attributeLocations(program), attributes);
}

// Vertex data on attribute locations 0 and (when given) 1, drawn as one triangle fan.
class Quad {
  public:
    Quad(const std::vector<float>& vertices, int positionSize, int texCoordSize) {
        const GLsizei stride = static_cast<GLsizei>((positionSize + texCoordSize) * sizeof(float));
        count = static_cast<GLsizei>(vertices.size()) / (positionSize + texCoordSize);
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                     vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, positionSize, GL_FLOAT, GL_FALSE, stride, nullptr);
        if (texCoordSize > 0) {
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, texCoordSize, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(positionSize * sizeof(float)));
        }
        glBindVertexArray(0);
    }
    ~Quad() {
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
    }
    Quad(const Quad&) = delete;
    Quad& operator=(const Quad&) = delete;

    void draw() const {
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLE_FAN, 0, count);
        glBindVertexArray(0);
    }

  private:
    GLuint vao = 0;
    GLuint vbo = 0;
    GLsizei count = 0;
};

// The RGBA picture that the program draws into a target.
Picture drawnPicture(quorFrameBufferObject& target, int width, int height, GLuint program,
                     const Quad& quad) {
    target.binding();
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    quad.draw();
    glUseProgram(0);
    const Picture picture = quorlyn_picture::readPixels(width, height, 4);
    target.releasing();
    return picture;
}

float channel(const Picture& picture, int x, int component) {
    return picture.pixel(x, 0)[component] / 255.0f;
}

// The cube is drawn at x scaled by scaleX and then moved by moveX (through the matrix).
struct ColourCase {
    const char* label;
    float scaleX;
    float moveX;
};

// What the colour program draws over a square of size x size pixels from a face of the cube
// at depth z: where the face covers a pixel's centre, the cube position there as colour (-1..1
// to 0..1) and opacity 1, rounded to 8 bits; elsewhere the clear colour (0, 0, 0, 0).
Picture expectedColours(int size, float z, const ColourCase& c) {
    Picture colours(size, size, 4);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const float centreX = -1.0f + (column + 0.5f) * 2.0f / size;
            const float centreY = 1.0f - (row + 0.5f) * 2.0f / size; // rows from the top
            const float cubeX = (centreX - c.moveX) / c.scaleX;
            if (std::fabs(cubeX) >= 1.0f) {
                continue;
            }
            uint8_t* pixel = colours.pixel(column, row);
            const float position[3] = {cubeX, centreY, z};
            for (int i = 0; i < 3; ++i) {
                pixel[i] = uint8_t(std::lround((position[i] * 0.5f + 0.5f) * 255.0f));
            }
            pixel[3] = 255;
        }
    }
    return colours;
}

// The GL rounds the colour to 8 bits too, and may round the other way: one step.
const quorlyn_picture::Tolerance kOneStep{1, 1.0};

class ColourProgramDrawing : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourProgramDrawing, WritesTheCubePositionAsColour) {
    const int size = 4;
    const float z = 0.5f;
    const GLuint program = colourProgram();
    const Quad face({-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z}, 3, 0);
    // Column-major, as the renderer uploads it: the translation sits in elements 12 to 14.
    const float mvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, GetParam().moveX, 0, 0, 1};
    const float scaleFactors[4] = {GetParam().scaleX, 1, 1, 1};
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "mvp_matrix"), 1, GL_FALSE, mvp);
    glUniform4fv(glGetUniformLocation(program, "scaleFactors"), 1, scaleFactors);
    quorFrameBufferObject target(size, size, GL_TEXTURE_2D, quorFrameBufferObject::NoAttachment);

    const Picture drawn = drawnPicture(target, size, size, program, face);

    EXPECT_TRUE(picturesMatch(drawn, expectedColours(size, z, GetParam()), kOneStep, "drawn"));
}

INSTANTIATE_TEST_SUITE_P(ColourProgram, ColourProgramDrawing,
                         ::testing::Values(ColourCase{"Plain", 1.0f, 0.0f},
                                           ColourCase{"HalfWidthVolume", 0.5f, 0.0f},
                                           ColourCase{"MovedByTheMatrix", 1.0f, 0.5f}),
                         [](const auto& info) { return std::string(info.param.label); });

// A small scene for the ray caster: a reference volume of 4 x 2 x 128 samples of one value,
// a floating volume whose left and right halves differ, and two pixels whose rays run
// straight through the depth at x = 1/4 (left pixel) and x = 3/4 (right pixel).  Each
// pixel's expected red and blue come from the picture model for a medium that is uniform
// along the ray: the blended colour (emission over extinction, the floating volume's tint
// (1, 0.72, 0.38) included) times the opacity 1 - exp(-extinction * 128 spacings), which
// stops a little beyond 0.95 where the ray ends early; the extinction per spacing is 0.1
// times the grey of the viewer's ramp, floor(255 i / 256) / 255.
struct Rgb {
    float red;
    float blue;
};

struct RaycastCase {
    const char* label;
    float reference;
    float floatingLeft;
    float floatingRight;
    int floatingWidth;
    float blending;
    float threshold;
    float shiftX; // the inverse registration's translation along x, in floating samples
    unsigned char entryZ;
    unsigned char exitZ;
    Rgb expectedLeft;
    Rgb expectedRight;
};

const int kRefDims[3] = {4, 2, 128};

GLuint volumeTexture(int width, int height, int depth, float left, float right) {
    std::vector<unsigned short> samples;
    for (int z = 0; z < depth; ++z) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const float value = x < width / 2 ? left : right;
                samples.push_back(static_cast<unsigned short>(std::lround(value * 65535.0f)));
            }
        }
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, width, height, depth, 0, GL_LUMINANCE,
                 GL_UNSIGNED_SHORT, samples.data());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

// The viewer's grey ramp: 256 entries of floor(255 i / 256).
GLuint rampTexture() {
    std::vector<unsigned char> ramp(256);
    for (int i = 0; i < 256; ++i) {
        ramp[static_cast<size_t>(i)] = static_cast<unsigned char>(255 * i / 256);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_1D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_LUMINANCE, 256, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 ramp.data());
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    return texture;
}

// The floating volume's colour table of the tint, as the renderer makes it.
GLuint tintTexture() {
    const std::vector<float> table = colourTable(ColourMap::Tint);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_1D, texture);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB32F, kColourTableEntries, 0, GL_RGB, GL_FLOAT,
                 table.data());
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    return texture;
}

// Two texels of ray ends in reference texture space, as the colour program leaves them.
GLuint faceTexture(unsigned char z) {
    const unsigned char texels[8] = {64, 128, z, 255, 191, 128, z, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

// Skipping grids of one block whose level no sample exceeds: nothing is ever skipped, so the
// program samples every lattice point.
GLuint fullBlockMaxima() {
    const unsigned short level = 65535;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, 1, 1, 1, 0, GL_RED, GL_UNSIGNED_SHORT, &level);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

void bindToUnit(int unit, GLenum target, GLuint texture) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(target, texture);
}

class RaycastProgramDrawing : public ::testing::TestWithParam<RaycastCase> {};

TEST_P(RaycastProgramDrawing, CompositesBothVolumesAlongTheRay) {
    const RaycastCase& scene = GetParam();
    const GLuint program = raycastProgram();
    const GLuint textures[9] = {
        volumeTexture(kRefDims[0], kRefDims[1], kRefDims[2], scene.reference, scene.reference),
        volumeTexture(scene.floatingWidth, kRefDims[1], kRefDims[2], scene.floatingLeft,
                      scene.floatingRight),
        rampTexture(),
        rampTexture(),
        faceTexture(scene.exitZ),
        faceTexture(scene.entryZ),
        fullBlockMaxima(),
        fullBlockMaxima(),
        tintTexture()};
    const GLenum targets[9] = {GL_TEXTURE_3D, GL_TEXTURE_3D, GL_TEXTURE_1D,
                               GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_2D,
                               GL_TEXTURE_3D, GL_TEXTURE_3D, GL_TEXTURE_1D};
    for (int unit = 0; unit < 9; ++unit) {
        bindToUnit(unit, targets[unit], textures[unit]);
    }
    glActiveTexture(GL_TEXTURE0);

    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "width"), kRefDims[0]);
    glUniform1i(glGetUniformLocation(program, "height"), kRefDims[1]);
    glUniform1i(glGetUniformLocation(program, "depth"), kRefDims[2]);
    glUniform1i(glGetUniformLocation(program, "steps_mode"), 300);
    const char* const samplers[9] = {
        "ref_volumetexture",      "float_volumetexture", "ref_transferfunction",
        "float_transferfunction", "backface_fbo",        "frontface_fbo",
        "ref_block_maxima",       "float_block_maxima",  "float_colourtable"};
    for (int unit = 0; unit < 9; ++unit) {
        glUniform1i(glGetUniformLocation(program, samplers[unit]), unit);
    }
    // Rows as written in the matrix file; the renderer uploads them transposed.
    const float inverseRegistration[16] = {1, 0, 0, scene.shiftX, 0, 1, 0, 0, 0, 0, 1, 0, 0,
                                           0, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(program, "inv_registration_matrix"), 1, GL_TRUE,
                       inverseRegistration);
    const float refDimensions[4] = {float(kRefDims[0]), float(kRefDims[1]), float(kRefDims[2]), 1};
    const float floatDimensions[4] = {float(scene.floatingWidth), float(kRefDims[1]),
                                      float(kRefDims[2]), 1};
    glUniform4fv(glGetUniformLocation(program, "ref_phyDimensions"), 1, refDimensions);
    glUniform4fv(glGetUniformLocation(program, "float_phyDimensions"), 1, floatDimensions);
    glUniform1f(glGetUniformLocation(program, "noise_threshold"), scene.threshold);
    glUniform1f(glGetUniformLocation(program, "blending_factor"), scene.blending);

    const Quad plane({-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1}, 2, 2);
    quorFrameBufferObject target(2, 1, GL_TEXTURE_2D, quorFrameBufferObject::NoAttachment);
    const Picture pixels = drawnPicture(target, 2, 1, program, plane);
    glDeleteTextures(9, textures);

    // The 8-bit output, linear filtering of the ramp and the last step beyond opacity 0.95
    // each cost below 1 %.
    const float tolerance = 0.02f;
    EXPECT_NEAR(channel(pixels, 0, 0), scene.expectedLeft.red, tolerance) << "left pixel";
    EXPECT_NEAR(channel(pixels, 0, 2), scene.expectedLeft.blue, tolerance) << "left pixel";
    EXPECT_NEAR(channel(pixels, 1, 0), scene.expectedRight.red, tolerance) << "right pixel";
    EXPECT_NEAR(channel(pixels, 1, 2), scene.expectedRight.blue, tolerance) << "right pixel";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    RaycastProgram, RaycastProgramDrawing,
    ::testing::Values(
        // Grey 0.797 of the ramp, times the opacity 0.95 where the ray stops.
        RaycastCase{"ReferenceOnly", 0.8f, 0.4f, 0.4f, 4, 0.0f, 0.0f, 0, 0, 255,
                    {0.759f, 0.759f}, {0.759f, 0.759f}},
        // Grey 0.396 in the floating volume's tint.
        RaycastCase{"FloatingOnly", 0.8f, 0.4f, 0.4f, 4, 1.0f, 0.0f, 0, 0, 255,
                    {0.376f, 0.143f}, {0.376f, 0.143f}},
        // Each volume's colour weighed by its extinction: the denser reference dominates.
        RaycastCase{"HalfAndHalf", 0.8f, 0.4f, 0.4f, 4, 0.5f, 0.0f, 0, 0, 255,
                    {0.631f, 0.554f}, {0.631f, 0.554f}},
        // The floating samples fall below the threshold: the reference alone remains, at half
        // its extinction, still dense enough to stop the ray.
        RaycastCase{"ThresholdDropsFaintSamples", 0.8f, 0.4f, 0.4f, 4, 0.5f, 0.5f, 0, 0, 255,
                    {0.758f, 0.758f}, {0.758f, 0.758f}},
        RaycastCase{"ZeroLengthRayDrawsNothing", 0.8f, 0.4f, 0.4f, 4, 0.5f, 0.0f, 0, 128, 128,
                    {0.0f, 0.0f}, {0.0f, 0.0f}},
        // Twice the reference's samples across the same index range: both rays land in the
        // floating volume's left half.
        RaycastCase{"FloatingSampleCountsScaleItsCoordinates", 0.8f, 0.6f, 0.2f, 8, 1.0f, 0.0f,
                    0, 0, 255, {0.567f, 0.215f}, {0.567f, 0.215f}},
        // Shifted by half its width: the left ray meets the right half (too faint to stop the
        // ray: opacity 0.92), the right ray leaves the floating volume and meets nothing.
        RaycastCase{"RegistrationMovesTheFloatingVolume", 0.8f, 0.6f, 0.2f, 4, 1.0f, 0.0f, 2,
                    0, 255, {0.179f, 0.068f}, {0.0f, 0.0f}},
        RaycastCase{"OutsideTheFloatingVolumeOnlyTheReferenceShows", 0.8f, 0.6f, 0.2f, 4, 0.5f,
                    0.0f, 2, 0, 255, {0.645f, 0.623f}, {0.758f, 0.758f}}),
    [](const auto& info) { return std::string(info.param.label); });
// clang-format on

} // namespace
