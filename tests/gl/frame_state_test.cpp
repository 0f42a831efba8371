// The frame's calls and the GL state it leaves: the uniforms of both programs in their order
// with the bindings they rely on, the state after a frame, the face targets at a new window
// size, and the GL objects that resizes leave behind.

#include "frame_fixture.h"
#include "gl_context.h"
#include "live_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace quorlyn_test;
using Access = quorRender3DTestAccess;

namespace {

const int kSize = 64;
const Dims kRefDims = {40, 36, 28};
const Dims kFloatDims = {20, 18, 14};

// The renderer's start-up on two small volumes whose dims differ on every axis, so that a
// swapped axis or volume shows in the uniforms.
class FrameState : public testing::Test {
  protected:
    // The registration moves each axis by a different amount, 10, 20 and 30, so that a swapped
    // axis shows in the inverse matrix too.
    FrameState()
        : reference(recordOf(kRefDims, noiseValues(kRefDims, 0, 500))),
          floating(recordOf(kFloatDims, noiseValues(kFloatDims, 0, 300))),
          renderer(reference, floating, kSize, kSize, "1 0 0 10\n0 1 0 20\n0 0 1 30\n0 0 0 1\n") {}

    // The volumes are declared before the renderer because members are built in this order and
    // destroyed in reverse: the renderer starts on finished records and goes before they do.
    MemoryVolume reference;
    MemoryVolume floating;
    FrameRenderer renderer;
};

// --- The uniforms, recorded as the renderer sets them -------------------------------------

// One uniform call, with the state it was made in.
struct UniformCall {
    std::string name; // as last looked up for the location; "" when never looked up
    // True when the latest look-up returned this location and no other recorded uniform call has
    // used that look-up since.
    bool lookedUpJustBefore = false;
    std::vector<float> values;
    GLboolean transpose = GL_FALSE;
    GLint program = 0;
    GLint activeUnit = 0;
    // The textures bound to the unit that was active at the call, one for each target; other units
    // are not looked at.
    GLint bound1D = 0, bound2D = 0, bound3D = 0;
    GLint framebuffer = 0;
    GLint cullFace = 0;
};

// Routes the GL's uniform entry points, which GLEW holds as pointers, through recorders for
// as long as it lives; the renderer's calls reach the GL all the same.
class UniformRecorder {
  public:
    // GLEW's function names are macros for these pointers, so replacing a pointer redirects the
    // calls of the renderer as well as those of the test. The real pointers are saved first,
    // because the recorders forward to them. Only one recorder may live at a time: the recorders
    // are static functions, as a GL entry point has no object to be called on, and they find their
    // data through s_recorder.
    UniformRecorder() {
        s_recorder = this;
        m_saved = {__glewGetUniformLocation, __glewUniform1i, __glewUniform1f, __glewUniform4fv,
                   __glewUniformMatrix4fv};
        __glewGetUniformLocation = lookUp;
        __glewUniform1i = uniform1i;
        __glewUniform1f = uniform1f;
        __glewUniform4fv = uniform4fv;
        __glewUniformMatrix4fv = uniformMatrix4fv;
    }
    // The real entry points go back before s_recorder is cleared, so that no recorder is left
    // reachable with a null pointer behind it.
    ~UniformRecorder() {
        __glewGetUniformLocation = m_saved.lookUp;
        __glewUniform1i = m_saved.uniform1i;
        __glewUniform1f = m_saved.uniform1f;
        __glewUniform4fv = m_saved.uniform4fv;
        __glewUniformMatrix4fv = m_saved.uniformMatrix4fv;
        s_recorder = nullptr;
    }
    UniformRecorder(const UniformRecorder&) = delete;
    UniformRecorder& operator=(const UniformRecorder&) = delete;

    std::vector<UniformCall> calls;
    int lookUps = 0;

  private:
    // The constructor fills this by position, so the order here must match the order of the list
    // there.
    struct EntryPoints {
        PFNGLGETUNIFORMLOCATIONPROC lookUp;
        PFNGLUNIFORM1IPROC uniform1i;
        PFNGLUNIFORM1FPROC uniform1f;
        PFNGLUNIFORM4FVPROC uniform4fv;
        PFNGLUNIFORMMATRIX4FVPROC uniformMatrix4fv;
    };

    static GLint GLAPIENTRY lookUp(GLuint program, const GLchar* name) {
        const GLint location = s_recorder->m_saved.lookUp(program, name);
        // The key holds the program as well as the location, because two programs can use the same
        // location number for different uniforms. Names that a program lacks share location -1,
        // where the latest look-up wins.
        s_recorder->m_names[{GLint(program), location}] = name;
        s_recorder->m_lastLookUp = location;
        ++s_recorder->lookUps;
        return location;
    }

    // Notes the call and the GL state around it before the real call is made. The name comes from
    // the current program and the location, so it is the one under which the renderer last asked
    // for that location.
    static void record(GLint location, std::vector<float> values, GLboolean transpose) {
        UniformCall call;
        call.program = integerState(GL_CURRENT_PROGRAM);
        const auto name = s_recorder->m_names.find({call.program, location});
        call.name = name == s_recorder->m_names.end() ? "" : name->second;
        call.lookedUpJustBefore = s_recorder->m_lastLookUp == location;
        // The GL returns -1 or more for a location, so -2 matches none. Each look-up therefore
        // serves one uniform call: a second call with the same location and no new look-up is
        // recorded as not looked up just before.
        s_recorder->m_lastLookUp = -2;
        call.values = std::move(values);
        call.transpose = transpose;
        call.activeUnit = integerState(GL_ACTIVE_TEXTURE);
        call.bound1D = integerState(GL_TEXTURE_BINDING_1D);
        call.bound2D = integerState(GL_TEXTURE_BINDING_2D);
        call.bound3D = integerState(GL_TEXTURE_BINDING_3D);
        call.framebuffer = integerState(GL_FRAMEBUFFER_BINDING);
        call.cullFace = integerState(GL_CULL_FACE_MODE);
        s_recorder->calls.push_back(call);
    }

    static void GLAPIENTRY uniform1i(GLint location, GLint v) {
        // Integers are kept as floats so that every kind of uniform fits one list; sampler units
        // and step counts are small enough for a float to hold exactly.
        record(location, {float(v)}, GL_FALSE);
        s_recorder->m_saved.uniform1i(location, v);
    }
    static void GLAPIENTRY uniform1f(GLint location, GLfloat v) {
        record(location, {v}, GL_FALSE);
        s_recorder->m_saved.uniform1f(location, v);
    }
    static void GLAPIENTRY uniform4fv(GLint location, GLsizei count, const GLfloat* v) {
        // One element of the array is four floats, so a count of 1 copies 4 values; the matrix
        // recorder below copies 16 for each matrix in the same way.
        record(location, std::vector<float>(v, v + 4 * count), GL_FALSE);
        s_recorder->m_saved.uniform4fv(location, count, v);
    }
    static void GLAPIENTRY uniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose,
                                            const GLfloat* v) {
        record(location, std::vector<float>(v, v + 16 * count), transpose);
        s_recorder->m_saved.uniformMatrix4fv(location, count, transpose, v);
    }

    static UniformRecorder* s_recorder;
    EntryPoints m_saved;
    std::map<std::pair<GLint, GLint>, std::string> m_names;
    GLint m_lastLookUp = -2;
};

UniformRecorder* UniformRecorder::s_recorder = nullptr;

std::vector<std::string> namesOf(const std::vector<UniformCall>& calls) {
    std::vector<std::string> names;
    for (const UniformCall& call : calls) {
        names.push_back(call.name);
    }
    return names;
}

TEST_F(FrameState, SetsBothProgramsUniformsInTheirOrderLookingEachUpAnew) {
    // This frame is drawn before the recorder exists. A location that the renderer kept from its
    // first frame would then show in the second as a uniform set without a look-up.
    renderer.frame();
    UniformRecorder recorder;
    renderer.frame();

    const GLuint colour = Access::colourProgram(renderer.get());
    const GLuint raytrace = Access::raytraceProgram(renderer.get());
    const std::vector<std::string> expected = {
        "mvp_matrix", "scaleFactors", "mvp_matrix", "scaleFactors",
        // The fifteen of the contract, in their order.
        "width", "height", "depth", "steps_mode", "ref_volumetexture", "float_volumetexture",
        "ref_transferfunction", "float_transferfunction", "backface_fbo", "frontface_fbo",
        "inv_registration_matrix", "ref_phyDimensions", "float_phyDimensions", "noise_threshold",
        "blending_factor",
        // Empty-space skipping, after them.
        "ref_block_maxima", "float_block_maxima", "ref_transparent_below",
        "float_transparent_below",
        // The floating volume's colour table, last.
        "float_colourtable"};
    // An assertion, because the loop below tells the programs apart by position and means nothing
    // once the order differs.
    ASSERT_EQ(namesOf(recorder.calls), expected);
    // As many look-ups as uniform calls, 24 of each, so no location is asked for and then left
    // unused.
    EXPECT_EQ(recorder.lookUps, int(expected.size()));
    for (size_t i = 0; i < recorder.calls.size(); ++i) {
        const UniformCall& call = recorder.calls[i];
        EXPECT_TRUE(call.lookedUpJustBefore) << call.name << " set with a location kept";
        // The first four calls belong to the two face passes, which share the colour program; the
        // rest belong to the raycasting pass.
        EXPECT_EQ(GLuint(call.program), i < 4 ? colour : raytrace) << call.name;
    }
}

TEST_F(FrameState, DrawsBackFacesThenFrontFacesIntoTheirTargets) {
    UniformRecorder recorder;
    renderer.frame();

    // Each face pass sets mvp_matrix and then scaleFactors, so calls 0 and 1 are the back faces
    // and calls 2 and 3 the front faces.
    const UniformCall& back = recorder.calls.at(0);
    const UniformCall& front = recorder.calls.at(2);
    EXPECT_EQ(back.cullFace, GL_FRONT) << "front faces culled: the back faces remain";
    EXPECT_EQ(GLuint(back.framebuffer), Access::backTarget(renderer.get())->getFbo());
    EXPECT_EQ(front.cullFace, GL_BACK);
    EXPECT_EQ(GLuint(front.framebuffer), Access::frontTarget(renderer.get())->getFbo());
    for (const UniformCall* call : {&back, &front}) {
        // Untransposed: projection times the model-view, which is the rotation.
        const vmath::Matrix4f mvp =
            Access::projection(renderer.get()) * Access::modelView(renderer.get());
        EXPECT_EQ(call->transpose, GL_FALSE);
        EXPECT_EQ(call->values, std::vector<float>(mvp.data, mvp.data + 16));
    }
    // The reference's proportions: 40 x 36 x 28 samples of 1 mm.
    const std::vector<float> scale = {1.0f, 36.0f / 40.0f, 28.0f / 40.0f, 1.0f};
    EXPECT_EQ(recorder.calls.at(1).values, scale);
    EXPECT_EQ(recorder.calls.at(3).values, scale);
}

TEST_F(FrameState, RaycastingUniformsCarryTheRendererState) {
    // setBlender prints a line to the console, which is kept out of the test's output.
    testing::internal::CaptureStdout();
    renderer->setBlender(0.25f);
    testing::internal::GetCapturedStdout();
    renderer->setThreshold(100);
    UniformRecorder recorder;
    renderer.frame();

    std::map<std::string, UniformCall> byName;
    for (const UniformCall& call : recorder.calls) {
        // A name set more than once keeps its last call, which matters only for the two uniforms
        // of the face passes. A name that was never set reads below as an empty call, so its check
        // fails instead of crashing.
        byName[call.name] = call;
    }
    EXPECT_EQ(byName["width"].values, std::vector<float>{40});
    EXPECT_EQ(byName["height"].values, std::vector<float>{36});
    EXPECT_EQ(byName["depth"].values, std::vector<float>{28});
    EXPECT_EQ(byName["steps_mode"].values, std::vector<float>{300});
    EXPECT_EQ(byName["ref_phyDimensions"].values, (std::vector<float>{40, 36, 28, 1}));
    EXPECT_EQ(byName["float_phyDimensions"].values, (std::vector<float>{20, 18, 14, 1}));
    EXPECT_EQ(byName["noise_threshold"].values,
              std::vector<float>{Access::refThreshold(renderer.get())});
    // Without this, the comparison above would also hold if the threshold had stayed at zero on
    // both sides.
    EXPECT_GT(Access::refThreshold(renderer.get()), 0.0f);
    EXPECT_EQ(byName["blending_factor"].values, std::vector<float>{0.25f});

    // The inverse of the file's matrix, column by column as the GL takes it untransposed.
    const UniformCall& inverse = byName["inv_registration_matrix"];
    EXPECT_EQ(inverse.transpose, GL_FALSE);
    // The file moves by (10, 20, 30), so the inverse moves by the negatives. Stored by columns,
    // the translation is the fourth column, at indices 12 to 14; a transposed matrix would have it
    // at 3, 7 and 11.
    const std::vector<float> columns = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -10, -20, -30, 1};
    EXPECT_EQ(inverse.values, columns);
    GLfloat received[16] = {};
    // Asks the GL for what the program really holds, which shows that the recorded values arrived.
    // The look-up here passes through the recorder too, but it adds no entry to the calls.
    glGetUniformfv(
        Access::raytraceProgram(renderer.get()),
        glGetUniformLocation(Access::raytraceProgram(renderer.get()), "inv_registration_matrix"),
        received);
    EXPECT_EQ(received[12], -10.0f) << "the program's fourth column holds the translation";
    EXPECT_EQ(received[13], -20.0f);
    EXPECT_EQ(received[14], -30.0f);
}

TEST_F(FrameState, FirstFrameShowsTheStartStateWithoutAnyKey) {
    const float startThreshold = Access::refThreshold(renderer.get());
    // The renderer's threshold is not the key's number itself, so the start value is found by
    // setting 23 and seeing that nothing changes.
    renderer->setThreshold(23);
    EXPECT_EQ(Access::refThreshold(renderer.get()), startThreshold) << "the start threshold is 23";

    UniformRecorder recorder;
    renderer.frame();

    std::map<std::string, std::vector<float>> values;
    for (const UniformCall& call : recorder.calls) {
        values[call.name] = call.values;
    }
    EXPECT_EQ(values["blending_factor"], std::vector<float>{0.5f});
    EXPECT_EQ(values["noise_threshold"], std::vector<float>{startThreshold});
    // No rotation: projection alone.
    const vmath::Matrix4f ortho =
        vmath::Matrix4f::createOrtho(-1.0f, 1.0f, -1.0f, 1.0f, -100.0f, 100.0f);
    // The start model-view is the identity, so the product sent to the shader must equal the
    // projection bit for bit.
    EXPECT_EQ(values["mvp_matrix"], std::vector<float>(ortho.data, ortho.data + 16));
    EXPECT_EQ(Access::clip(renderer.get()).xLeft, -1.0f);
}

// The target decides which of the three recorded bindings is compared, since one unit can hold a
// 1D, a 2D and a 3D texture at once.
struct SamplerCase {
    const char* name;
    int unit;
    GLenum target;
};

// The bindings are those recorded when the sampler uniform was set, so a texture bound only later,
// though in time for the draw, fails here. The test thus fixes the order: activate the unit, bind
// the texture, set the sampler.
TEST_F(FrameState, EachSamplerIsSetAfterItsTextureIsBoundToItsUnit) {
    UniformRecorder recorder;
    renderer.frame();

    const Access::Textures volumes = Access::textures(renderer.get());
    const Access::Skipping grids = Access::skipping(renderer.get());
    const std::map<std::string, GLuint> textures = {
        {"ref_volumetexture", volumes.refTexture},
        {"float_volumetexture", volumes.floatTexture},
        {"ref_transferfunction", volumes.refTF},
        {"float_transferfunction", volumes.floatTF},
        {"backface_fbo", Access::backTarget(renderer.get())->getTexture()},
        {"frontface_fbo", Access::frontTarget(renderer.get())->getTexture()},
        {"ref_block_maxima", grids.refBlockMaxima},
        {"float_block_maxima", grids.floatBlockMaxima},
        {"float_colourtable", Access::floatColourTable(renderer.get())}};
    const SamplerCase samplers[] = {
        {"ref_volumetexture", 0, GL_TEXTURE_3D},    {"float_volumetexture", 1, GL_TEXTURE_3D},
        {"ref_transferfunction", 2, GL_TEXTURE_1D}, {"float_transferfunction", 3, GL_TEXTURE_1D},
        {"backface_fbo", 4, GL_TEXTURE_2D},         {"frontface_fbo", 5, GL_TEXTURE_2D},
        {"ref_block_maxima", 6, GL_TEXTURE_3D},     {"float_block_maxima", 7, GL_TEXTURE_3D},
        {"float_colourtable", 8, GL_TEXTURE_1D}};
    for (const SamplerCase& sampler : samplers) {
        SCOPED_TRACE(sampler.name);
        const UniformCall* call = nullptr;
        for (const UniformCall& c : recorder.calls) {
            // Keeps the last call of that name. The pointer into the list stays valid because no
            // uniform is set, and so no call added, while the test looks at it.
            call = c.name == sampler.name ? &c : call;
        }
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->values, std::vector<float>{float(sampler.unit)});
        EXPECT_EQ(call->activeUnit, GLint(GL_TEXTURE0 + sampler.unit));
        const GLint bound = sampler.target == GL_TEXTURE_1D   ? call->bound1D
                            : sampler.target == GL_TEXTURE_2D ? call->bound2D
                                                              : call->bound3D;
        // An empty unit reports texture 0, so a texture that was never made would otherwise match
        // a binding that was never set.
        EXPECT_NE(textures.at(sampler.name), 0u);
        EXPECT_EQ(GLuint(bound), textures.at(sampler.name));
    }
}

// --- The state a frame leaves -------------------------------------------------------------

TEST_F(FrameState, FrameLeavesBackFaceCullingProgramZeroNoVertexArrayAndUnitFiveActive) {
    // Start from state the frame must set itself.
    glDisable(GL_CULL_FACE);
    glActiveTexture(GL_TEXTURE2);
    // A size unlike the window's: the check below finds 64 x 64 only if the frame sets the
    // viewport itself.
    glViewport(0, 0, 7, 9);

    renderer.frame();

    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(integerState(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(integerState(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(integerState(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(integerState(GL_ACTIVE_TEXTURE), GL_TEXTURE5);
    EXPECT_EQ(integerState(GL_FRAMEBUFFER_BINDING), 0) << "the picture lands in the window";
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, kSize, kSize}));
    // The textures stay bound: unit 5 holds the front faces.
    EXPECT_EQ(GLuint(integerState(GL_TEXTURE_BINDING_2D)),
              Access::frontTarget(renderer.get())->getTexture());
}

// --- Resizing -----------------------------------------------------------------------------

GLint levelParameter(GLuint texture, GLenum name) {
    return textureLevelParameter(GL_TEXTURE_2D, texture, name);
}

// RGBA texels of a face target, rows from the bottom.
std::vector<unsigned char> texelsOf(GLuint texture, int width, int height) {
    return textureBytes(GL_TEXTURE_2D, texture, GL_RGBA, GL_UNSIGNED_BYTE,
                        size_t(width) * size_t(height) * 4);
}

// How many texels of a face target miss the cube face that should cover them: the entry
// faces lie at reference texture z = 1, the exit faces at z = 0, and x runs across the width.
int uncoveredTexels(const std::vector<unsigned char>& texels, int width, int height,
                    unsigned char z) {
    int misses = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned char* texel = &texels[size_t(row * width + column) * 4];
            // Red should follow the texel's centre across the width: at 800 texels it runs from
            // about 0.16 in the first column to 254.84 in the last. The tolerance of one level
            // takes up the rounding to 8 bits.
            const double x = (column + 0.5) / width * 255.0;
            misses += (texel[3] != 255 || texel[2] != z || std::abs(texel[0] - x) > 1.0) ? 1 : 0;
        }
    }
    return misses;
}

TEST(FrameResize, GivesTargetsAndViewportTheNewSizeAndKeepsTheProjection) {
    // A cube of equal sides fills the viewport exactly, so every texel of both targets shows
    // whether its pass drew over the whole new size.
    MemoryVolume reference = noiseRecord({16, 16, 16});
    MemoryVolume floating = noiseRecord({16, 16, 16});
    FrameRenderer renderer(reference, floating, kSize, kSize);

    // The test window is not resized along with the renderer. The checks read the targets' own
    // textures, which do not depend on how large the window is.
    renderer->resize(800, 400);
    renderer->render();

    for (quorFrameBufferObject* target :
         {Access::backTarget(renderer.get()), Access::frontTarget(renderer.get())}) {
        EXPECT_EQ(levelParameter(target->getTexture(), GL_TEXTURE_WIDTH), 800);
        EXPECT_EQ(levelParameter(target->getTexture(), GL_TEXTURE_HEIGHT), 400);
    }
    EXPECT_EQ(uncoveredTexels(texelsOf(Access::backTarget(renderer.get())->getTexture(), 800, 400),
                              800, 400, 0),
              0)
        << "back faces, where the rays leave";
    // The two passes differ only in blue, the z of the cube face: 0 where the rays leave and 255
    // where they enter. Swapped targets would therefore miss on every texel.
    EXPECT_EQ(uncoveredTexels(texelsOf(Access::frontTarget(renderer.get())->getTexture(), 800, 400),
                              800, 400, 255),
              0)
        << "front faces, where the rays enter";
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 800, 400}));
    const vmath::Matrix4f ortho =
        vmath::Matrix4f::createOrtho(-1.0f, 1.0f, -1.0f, 1.0f, -100.0f, 100.0f);
    // The projection stays the same square -1 to 1 box although the new viewport is twice as wide
    // as high, and the comparison allows no difference in any bit.
    EXPECT_EQ(std::memcmp(Access::projection(renderer.get()).data, ortho.data, sizeof ortho.data),
              0);
}

TEST(FrameResize, AHundredResizesLeaveNoGlObjectBehind) {
    MemoryVolume reference = noiseRecord({16, 16, 16});
    MemoryVolume floating = noiseRecord({16, 16, 16});
    FrameRenderer renderer(reference, floating, kSize, kSize);
    // One frame is drawn before counting, so that objects made only when a frame is drawn are
    // already in the count.
    renderer->render();
    const LiveObjects before = liveObjects();
    ASSERT_GE(before.textures, 4 + 6) << "the scan sees the renderer's own objects";

    for (int i = 0; i < 100; ++i) {
        // The width grows at each step and the height shrinks at every second one, from 32 x 96 to
        // 131 x 47, so no two resizes in a row ask for the same size.
        renderer->resize(32 + i, 96 - i / 2);
        // A frame at every tenth size shows whether drawing adds objects as well. The last frame
        // comes at step 90, so the final count follows nine resizes with no drawing between them.
        if (i % 10 == 0) {
            renderer->render();
        }
    }

    EXPECT_EQ(liveObjects(), before);
}

} // namespace
