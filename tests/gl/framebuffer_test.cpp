/*
 * Builds framebuffer targets of various sizes and attachment options and asks the GL itself what
 * they hold, comparing its answers with the object's getters. A target comes from construct()
 * together with what its constructor printed, and the query helpers then read attachments, sizes
 * and bindings. Leaks are found by taking a liveObjects() snapshot before a target is made and
 * comparing it with one taken after the target is destroyed. The tests share the bindings and
 * error flag of one current GL context, so they and the helpers release what they bind where a
 * later check depends on it.
 */
#include "gl/quorFrameBufferObject.h"
#include "gl_context.h"
#include "live_objects.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quorlyn_test::LiveObjects;
using quorlyn_test::liveObjects;

using Target = std::unique_ptr<quorFrameBufferObject>;

// A new target and the text its constructor wrote to stderr. The struct owns the target, so the GL
// objects live as long as the struct, unless a test moves the target out or resets it.
struct Construction {
    Target target;
    std::string err;
};

Construction construct(int width, int height, quorFrameBufferObject::Attachment option) {
    // The capture has to start before the constructor runs, as the messages are printed there. It
    // ends in the return statement, whose braces are evaluated left to right, so output from later
    // calls on the target is not part of err.
    testing::internal::CaptureStderr();
    Target target = std::make_unique<quorFrameBufferObject>(width, height, GL_TEXTURE_2D, option);
    return {std::move(target), testing::internal::GetCapturedStderr()};
}

// Reads one integer of GL state. The value starts at -1 so that a query the GL rejects, which
// writes nothing, cannot pass for binding 0.
GLint integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// The defaults describe an empty attachment point. The name is that of a texture or of a
// renderbuffer, depending on the type, and the two kinds are numbered separately, so a name means
// little without its type.
struct AttachmentState {
    GLint type = GL_NONE;
    GLint name = 0;
};

// Runs a query with the framebuffer bound for it only.
template <typename Query> void withFramebuffer(GLuint fbo, Query query) {
    // The earlier binding is put back afterwards, so a test can query one framebuffer while
    // another stays bound as its drawing target.
    const GLint previous = integer(GL_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    query();
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

// What the framebuffer holds at an attachment point.
AttachmentState attachmentOf(GLuint fbo, GLenum point) {
    AttachmentState state;
    withFramebuffer(fbo, [&] {
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &state.type);
        // An empty point is not asked for its name, which then stays 0 and so equals what a getter
        // returns for no object.
        if (state.type != GL_NONE) {
            glGetFramebufferAttachmentParameteriv(
                GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &state.name);
        }
    });
    return state;
}

// Returns the completeness status, or 0 if the check itself raises an error; 0 differs from
// GL_FRAMEBUFFER_COMPLETE, so that counts as not complete.
GLenum statusOf(GLuint fbo) {
    GLenum status = 0;
    withFramebuffer(fbo, [&] { status = glCheckFramebufferStatus(GL_FRAMEBUFFER); });
    return status;
}

// Runs a query on a 2D texture, bound for it only.
template <typename Query> GLint textureQuery(GLuint texture, Query query) {
    // Unlike withFramebuffer, this does not restore the earlier binding: afterwards texture 0 is
    // bound, whatever was bound before.
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = -1;
    query(&value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Reads a property of the image at mipmap level 0, such as its width or depth bits;
// textureParameter reads the sampling state of the texture as a whole.
GLint textureLevelParameter(GLuint texture, GLenum name) {
    return textureQuery(
        texture, [name](GLint* value) { glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, value); });
}

GLint textureParameter(GLuint texture, GLenum name) {
    return textureQuery(texture,
                        [name](GLint* value) { glGetTexParameteriv(GL_TEXTURE_2D, name, value); });
}

// Leaves the renderbuffer bound; the GL drops that binding when the renderbuffer is deleted.
GLint renderbufferParameter(GLuint renderbuffer, GLenum name) {
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    GLint value = -1;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, name, &value);
    return value;
}

TEST(FrameBufferObject, CompleteTargetWithColourAndDepthTextures) {
    const Construction made = construct(512, 512, quorFrameBufferObject::NoAttachment);
    const quorFrameBufferObject& target = *made.target;

    EXPECT_EQ(made.err, "");
    // Stops here on name 0, because the queries below would otherwise describe the window's
    // framebuffer.
    ASSERT_NE(target.getFbo(), 0u);
    EXPECT_EQ(statusOf(target.getFbo()), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_NE(target.getTexture(), 0u);
    EXPECT_TRUE(glIsTexture(target.getTexture()));
    EXPECT_TRUE(glIsTexture(target.getDepthTexture()));

    const AttachmentState colour = attachmentOf(target.getFbo(), GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(colour.type, GL_TEXTURE);
    EXPECT_EQ(colour.name, static_cast<GLint>(target.getTexture()));
    const AttachmentState depth = attachmentOf(target.getFbo(), GL_DEPTH_ATTACHMENT);
    EXPECT_EQ(depth.type, GL_TEXTURE);
    EXPECT_EQ(depth.name, static_cast<GLint>(target.getDepthTexture()));

    EXPECT_EQ(textureLevelParameter(target.getTexture(), GL_TEXTURE_WIDTH), 512);
    EXPECT_EQ(textureLevelParameter(target.getTexture(), GL_TEXTURE_HEIGHT), 512);
    EXPECT_EQ(textureLevelParameter(target.getDepthTexture(), GL_TEXTURE_WIDTH), 512);
    EXPECT_GT(textureLevelParameter(target.getDepthTexture(), GL_TEXTURE_DEPTH_SIZE), 0);
    // The ray caster reads the colour texture one texel per pixel, never across the edge.
    EXPECT_EQ(textureParameter(target.getTexture(), GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(target.getTexture(), GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(target.getTexture(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(target.getTexture(), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

    // The draw buffer is state of each framebuffer, so the target has to be bound for the query to
    // read its own setting and not the window's.
    glBindFramebuffer(GL_FRAMEBUFFER, target.getFbo());
    EXPECT_EQ(integer(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Both bindings are read straight after construction, with no helper in between, since
// textureQuery would itself leave texture 0 bound.
TEST(FrameBufferObject, ConstructionLeavesTheWindowAndNoTextureBound) {
    const Construction made = construct(32, 32, quorFrameBufferObject::NoAttachment);

    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
}

TEST(FrameBufferObject, BindingAndReleasingSwitchTheDrawingTarget) {
    const Construction made = construct(64, 64, quorFrameBufferObject::NoAttachment);
    quorFrameBufferObject& target = *made.target;

    // The second round shows that a target can be bound again after it has been released.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(target.binding());
        EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(target.getFbo()));
        EXPECT_TRUE(target.releasing());
        EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), 0);
    }
}

TEST(FrameBufferObject, DefaultConstructedObjectHasNothingAndChangesNothing) {
    const Construction other = construct(16, 16, quorFrameBufferObject::NoAttachment);
    // Another target is bound first so that a change would show: if the empty object bound or
    // released anything, the framebuffer binding would no longer be this target's name.
    other.target->binding();
    const LiveObjects before = liveObjects();
    {
        // The inner scope runs the empty object's destructor before the objects are counted again,
        // so the count covers destruction too.
        quorFrameBufferObject empty;
        EXPECT_EQ(empty.getFbo(), 0u);
        EXPECT_EQ(empty.getTexture(), 0u);
        EXPECT_EQ(empty.getDepthTexture(), 0u);
        EXPECT_FALSE(empty.binding());
        EXPECT_FALSE(empty.releasing());
        EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(other.target->getFbo()));
    }
    other.target->releasing();
    EXPECT_EQ(liveObjects(), before);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// What each attachment option leaves on the depth and stencil attachment points.
struct AttachmentCase {
    const char* label;
    quorFrameBufferObject::Attachment option;
    GLint depthType;
    GLint stencilType;
    // The number of new renderbuffers, not of filled points: DepthStencil fills two points but
    // makes 1.
    int renderbuffersMade;
};

class AttachmentOption : public ::testing::TestWithParam<AttachmentCase> {};

TEST_P(AttachmentOption, GivesTheDepthAndStencilAttachments) {
    const AttachmentCase& expected = GetParam();
    // The snapshots enclose the construction alone, so their differences are the objects this one
    // target made.
    const LiveObjects before = liveObjects();
    const Construction made = construct(128, 96, expected.option);
    const quorFrameBufferObject& target = *made.target;
    const LiveObjects after = liveObjects();

    EXPECT_EQ(made.err, "");
    EXPECT_EQ(statusOf(target.getFbo()), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    const AttachmentState depth = attachmentOf(target.getFbo(), GL_DEPTH_ATTACHMENT);
    EXPECT_EQ(depth.type, expected.depthType);
    // getDepthTexture() returns the name of whatever sits on the depth point, a renderbuffer as
    // well as a texture.
    EXPECT_EQ(depth.name, static_cast<GLint>(target.getDepthTexture()));
    const AttachmentState stencil = attachmentOf(target.getFbo(), GL_STENCIL_ATTACHMENT);
    EXPECT_EQ(stencil.type, expected.stencilType);
    if (expected.stencilType == GL_RENDERBUFFER) {
        EXPECT_EQ(stencil.name, depth.name) << "one packed buffer serves both points";
    }
    if (depth.type == GL_RENDERBUFFER) {
        EXPECT_TRUE(glIsRenderbuffer(target.getDepthTexture()));
        // The width 128 and height 96 differ, so swapped dimensions would be noticed.
        EXPECT_EQ(renderbufferParameter(target.getDepthTexture(), GL_RENDERBUFFER_WIDTH), 128);
        EXPECT_EQ(renderbufferParameter(target.getDepthTexture(), GL_RENDERBUFFER_HEIGHT), 96);
    }
    EXPECT_EQ(after.renderbuffers - before.renderbuffers, expected.renderbuffersMade);
    // A renderbuffer on the depth point leaves no depth texture behind.
    EXPECT_EQ(after.textures - before.textures, depth.type == GL_TEXTURE ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    FrameBufferObject, AttachmentOption,
    ::testing::Values(
        AttachmentCase{"NoAttachment", quorFrameBufferObject::NoAttachment, GL_TEXTURE, GL_NONE, 0},
        AttachmentCase{"Depth", quorFrameBufferObject::Depth, GL_RENDERBUFFER, GL_NONE, 1},
        AttachmentCase{"DepthStencil", quorFrameBufferObject::DepthStencil, GL_RENDERBUFFER,
                       GL_RENDERBUFFER, 1},
        AttachmentCase{"Stencil", quorFrameBufferObject::Stencil, GL_TEXTURE, GL_NONE, 0}),
    [](const auto& info) { return std::string(info.param.label); });

class Destruction : public ::testing::TestWithParam<quorFrameBufferObject::Attachment> {};

TEST_P(Destruction, DeletesEveryObjectItMade) {
    const LiveObjects before = liveObjects();
    // Moves the target out of the temporary, leaving this pointer as the only owner, so that
    // reset() really destroys it.
    Target target = construct(64, 48, GetParam()).target;
    // The names are copied while the object exists, as its getters cannot be called after the
    // reset.
    const GLuint fbo = target->getFbo();
    const GLuint texture = target->getTexture();

    target.reset();

    EXPECT_FALSE(glIsFramebuffer(fbo));
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(liveObjects(), before);
}

TEST_P(Destruction, RecreatingAtEveryResizeLeaksNothing) {
    const LiveObjects before = liveObjects();
    Target back = construct(64, 64, GetParam()).target;
    Target front = construct(64, 64, GetParam()).target;

    for (int size = 65; size < 70; ++size) {
        // The new target is complete before the assignment destroys the old one, so both exist for
        // a moment and the old destructor must not touch the new one's objects. With sizes 65 to
        // 69 that makes 2 + 5 * 2 = 12 targets, all gone at the final count.
        back = construct(size, size + 3, GetParam()).target;
        front = construct(size, size + 3, GetParam()).target;
    }
    back.reset();
    front.reset();

    EXPECT_EQ(liveObjects(), before);
}

std::string optionName(const ::testing::TestParamInfo<quorFrameBufferObject::Attachment>& info) {
    // Indexed by the enumerator's value, so the order here must match the values in
    // quorFrameBufferObject::Attachment and not the order of the list below. An enumerator with a
    // value above 3 would read past the end.
    const char* const names[] = {"NoAttachment", "DepthStencil", "Depth", "Stencil"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(FrameBufferObject, Destruction,
                         ::testing::Values(quorFrameBufferObject::NoAttachment,
                                           quorFrameBufferObject::Depth,
                                           quorFrameBufferObject::DepthStencil,
                                           quorFrameBufferObject::Stencil),
                         optionName);

// A zero-sized target, as a minimized window asks for, cannot be completed: the messages
// say so, and the depth-and-stencil option falls back to separate buffers.
struct EmptySizeCase {
    const char* label;
    quorFrameBufferObject::Attachment option;
    const char* expectedErr;
};

class EmptySize : public ::testing::TestWithParam<EmptySizeCase> {};

// The captured text must match in full, so an extra or repeated message fails as well. An
// incomplete target still has to bind, release and delete what it made.
TEST_P(EmptySize, IsReportedAndStaysUsable) {
    const LiveObjects before = liveObjects();
    Construction made = construct(0, 0, GetParam().option);

    EXPECT_EQ(made.err, GetParam().expectedErr);
    EXPECT_NE(statusOf(made.target->getFbo()), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_TRUE(made.target->binding());
    EXPECT_TRUE(made.target->releasing());
    made.target.reset();
    EXPECT_EQ(liveObjects(), before);
}

INSTANTIATE_TEST_SUITE_P(
    FrameBufferObject, EmptySize,
    ::testing::Values(EmptySizeCase{"NoAttachment", quorFrameBufferObject::NoAttachment,
                                    "Framebuffer is not ok!!!\n"},
                      EmptySizeCase{"Depth", quorFrameBufferObject::Depth,
                                    "Framebuffer is not ok!!!\nDepth buffer is not ok!!!\n"},
                      EmptySizeCase{"DepthStencil", quorFrameBufferObject::DepthStencil,
                                    "Framebuffer is not ok!!!\nDepth buffer is not ok!!!\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FrameBufferObject, DepthStencilFallbackUsesSeparateBuffers) {
    // Size 0 x 0 is what brings on the fallback; at 128 x 96 the same option gives one packed
    // buffer, with equal names on both points.
    const Construction made = construct(0, 0, quorFrameBufferObject::DepthStencil);

    const AttachmentState depth = attachmentOf(made.target->getFbo(), GL_DEPTH_ATTACHMENT);
    const AttachmentState stencil = attachmentOf(made.target->getFbo(), GL_STENCIL_ATTACHMENT);
    EXPECT_EQ(depth.type, GL_RENDERBUFFER);
    EXPECT_EQ(depth.name, static_cast<GLint>(made.target->getDepthTexture()));
    EXPECT_EQ(stencil.type, GL_RENDERBUFFER);
    EXPECT_NE(stencil.name, depth.name);
}

TEST(FrameBufferObject, ResizingChangesOnlyTheColourTexture) {
    const Construction made = construct(64, 64, quorFrameBufferObject::NoAttachment);
    quorFrameBufferObject& target = *made.target;
    // The name is kept from before the resize, to show that the framebuffer is still the same
    // object afterwards.
    const GLuint fbo = target.getFbo();
    const AttachmentState depthBefore = attachmentOf(fbo, GL_DEPTH_ATTACHMENT);

    target.resizing(128, 32);

    EXPECT_EQ(target.getFbo(), fbo);
    const AttachmentState depthAfter = attachmentOf(fbo, GL_DEPTH_ATTACHMENT);
    EXPECT_EQ(depthAfter.type, depthBefore.type);
    EXPECT_EQ(depthAfter.name, depthBefore.name);
    EXPECT_EQ(textureLevelParameter(target.getDepthTexture(), GL_TEXTURE_WIDTH), 64);
    const AttachmentState colour = attachmentOf(fbo, GL_COLOR_ATTACHMENT0);
    // Compared with the getter's present value and not with an earlier name, so the test holds
    // whether resizing keeps the texture or replaces it.
    EXPECT_EQ(colour.name, static_cast<GLint>(target.getTexture()));
    EXPECT_EQ(textureLevelParameter(target.getTexture(), GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(textureLevelParameter(target.getTexture(), GL_TEXTURE_HEIGHT), 32);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0);
}

// An empty object's texture name is 0, which in the GL is the default texture. Were an image
// allocated through that name, the default texture would become 16 wide; with none it reports 0.
TEST(FrameBufferObject, ResizingAnEmptyObjectLeavesTheDefaultTextureAlone) {
    quorFrameBufferObject empty;

    empty.resizing(16, 16);

    EXPECT_EQ(textureLevelParameter(0, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(FrameBufferObject, ClearColourLandsInTheColourTexture) {
    const int width = 16;
    const int height = 8;
    const Construction made = construct(width, height, quorFrameBufferObject::NoAttachment);
    quorFrameBufferObject& target = *made.target;

    // If binding failed, the clear and the read below would act on the window, so the test ends
    // here.
    ASSERT_TRUE(target.binding());
    glViewport(0, 0, width, height);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    std::vector<unsigned char> read(width * height * 4);
    // Read while the target is bound, this shows what the framebuffer holds; the texels fetched
    // after the release show that the same colour is in the texture that getTexture() names.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    target.releasing();

    std::vector<unsigned char> texels(width * height * 4);
    glBindTexture(GL_TEXTURE_2D, target.getTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    // 0.2, 0.4 and 0.6 of 255, rounded to the nearest 8-bit value.
    const std::vector<unsigned char> expected = {51, 102, 153, 255};
    // Each pixel takes four bytes: the last of the 16 * 8 = 128 pixels has index 127, and its
    // alpha lies at 127 * 4 + 3 = 511, the end of the 512 bytes. The first mismatch ends the test,
    // which avoids a failure for each remaining byte.
    for (int pixel = 0; pixel < width * height; ++pixel) {
        for (int channel = 0; channel < 4; ++channel) {
            ASSERT_EQ(read[pixel * 4 + channel], expected[channel]) << "pixel " << pixel;
            ASSERT_EQ(texels[pixel * 4 + channel], expected[channel]) << "texel " << pixel;
        }
    }
}

} // namespace
