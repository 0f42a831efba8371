/*
 * Creates an offscreen render target: a framebuffer object with a colour texture and either a
 * depth texture or depth and stencil renderbuffers. The constructor hands everything to init,
 * which first attaches two textures and then, if asked, puts renderbuffers in place of the depth
 * texture. The member depthTexture can therefore hold a texture name or a renderbuffer name, and
 * attachment records which, so the two must change together. Callers draw between binding and
 * releasing, with a current GL context needed throughout, destruction included.
 */
#include "gl/quorFrameBufferObject.h"

#include <cassert>
#include <iostream>

namespace {

bool framebufferComplete() {
    // Tests whichever framebuffer is bound at the time, so callers must have theirs bound.
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// A generated name becomes a renderbuffer only when first bound, so the bind comes first and
// the callers' glIsRenderbuffer checks follow it.  The new renderbuffer stays bound.
GLuint newRenderbuffer(GLenum format, int width, int height) {
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    return renderbuffer;
}

} // namespace

quorFrameBufferObject::quorFrameBufferObject(int width, int height, GLenum target,
                                             Attachment option) {
    init(width, height, option, GL_RGBA, target);
}

quorFrameBufferObject::~quorFrameBufferObject() {
    if (fbo != 0) {
        glDeleteFramebuffers(1, &fbo);
    }
    if (texture != 0) {
        glDeleteTextures(1, &texture);
    }
    // Textures and renderbuffers have separate name spaces, so attachment has to pick the delete
    // call. The wrong one could free an unrelated object that has the same number.
    if (depthTexture != 0 && attachment == NoAttachment) {
        glDeleteTextures(1, &depthTexture);
    }
    if (depthTexture != 0 && attachment != NoAttachment) {
        glDeleteRenderbuffers(1, &depthTexture);
    }
    // A packed buffer is stored under both members, say 5 and 5, and has already been deleted
    // above; only a separate stencil buffer is left to free here.
    if (stencilBuffer != 0 && stencilBuffer != depthTexture) {
        glDeleteRenderbuffers(1, &stencilBuffer);
    }
}

bool quorFrameBufferObject::binding() {
    if (fbo == 0) {
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    return true;
}

bool quorFrameBufferObject::releasing() {
    if (fbo == 0) {
        return false;
    }
    // Returns to framebuffer 0, not to whatever was bound before binding was called.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

void quorFrameBufferObject::resizing(int width, int height) {
    // Without this guard an empty object would re-specify the default texture.
    if (texture == 0) {
        return;
    }
    glBindTexture(target, texture);
    // The texture keeps its name, so it stays attached to the framebuffer, but the null data
    // pointer leaves its new contents undefined.
    glTexImage2D(target, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(target, 0);
}

void quorFrameBufferObject::init(int width, int height, Attachment attachment,
                                 GLenum internal_format, GLenum target) {
    // Must be set before the create methods run, since they bind their textures to this member.
    this->target = target;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);

    createColorTexture(width, height, internal_format);
    createDepthTexture(width, height);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, depthTexture, 0);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    // The draw buffer selection belongs to the framebuffer object, so it is made while fbo is
    // bound.
    glDrawBuffers(1, &drawBuffer);
    if (!framebufferComplete()) {
        std::cerr << "Framebuffer is not ok!!!" << std::endl;
    }
    glBindTexture(target, 0);

    GLuint depth_buffer = 0;
    GLuint stencil_buffer = 0;
    if (attachment == DepthStencil) {
        depth_buffer = attachPackedDepthStencil(width, height);
        stencil_buffer = depth_buffer;
    }
    // Reached for a plain Depth request, and for DepthStencil when the packed buffer was refused
    // and returned 0.
    if ((attachment == DepthStencil || attachment == Depth) && depth_buffer == 0) {
        depth_buffer = attachDepthBuffer(width, height);
    }
    if (attachment == DepthStencil && stencil_buffer == 0) {
        stencil_buffer = attachStencilBuffer(width, height);
    }
    if (depth_buffer != 0) {
        // Runs after the renderbuffer has taken over the depth attachment point, so deleting the
        // texture leaves no gap there.
        replaceDepthTexture(depth_buffer);
    }
    stencilBuffer = stencil_buffer;

    // Records what was obtained, not what was requested. A packed buffer named 7 gives depth 7 and
    // stencil 7, hence DepthStencil; with no renderbuffer it stays NoAttachment and the destructor
    // treats depthTexture as a texture.
    this->attachment = NoAttachment;
    if (depth_buffer != 0) {
        this->attachment = stencil_buffer != 0 ? DepthStencil : Depth;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void quorFrameBufferObject::createColorTexture(int width, int height, GLenum internal_format) {
    glGenTextures(1, &texture);
    glBindTexture(target, texture);
    glTexImage2D(target, 0, static_cast<GLint>(internal_format), width, height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps; with only level 0 specified, the texture would
    // be incomplete when sampled.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(target, 0);
}

void quorFrameBufferObject::createDepthTexture(int width, int height) {
    glGenTextures(1, &depthTexture);
    glBindTexture(target, depthTexture);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(target, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    glBindTexture(target, 0);
}

// Returns the packed renderbuffer when it completes the framebuffer, else deletes it
// (which also detaches it) and returns 0 so that separate buffers take its place.
GLuint quorFrameBufferObject::attachPackedDepthStencil(int width, int height) {
    GLuint depth_buffer = newRenderbuffer(GL_DEPTH24_STENCIL8, width, height);
    assert(glIsRenderbuffer(depth_buffer));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_buffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_buffer);
    if (framebufferComplete()) {
        return depth_buffer;
    }
    glDeleteRenderbuffers(1, &depth_buffer);
    return 0;
}

GLuint quorFrameBufferObject::attachDepthBuffer(int width, int height) {
    const GLuint depth_buffer = newRenderbuffer(GL_DEPTH_COMPONENT, width, height);
    assert(glIsRenderbuffer(depth_buffer));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_buffer);
    // An incomplete framebuffer is only reported. The name is still returned, so init stores it
    // and the destructor frees it.
    if (!framebufferComplete()) {
        std::cerr << "Depth buffer is not ok!!!" << std::endl;
    }
    return depth_buffer;
}

GLuint quorFrameBufferObject::attachStencilBuffer(int width, int height) {
    const GLuint stencil_buffer = newRenderbuffer(GL_STENCIL_INDEX, width, height);
    assert(glIsRenderbuffer(stencil_buffer));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              stencil_buffer);
    return stencil_buffer;
}

// Once a renderbuffer holds the depth attachment the depth texture serves nothing.
void quorFrameBufferObject::replaceDepthTexture(GLuint depth_buffer) {
    glDeleteTextures(1, &depthTexture);
    // From here the member names a renderbuffer, which init must reflect in attachment.
    depthTexture = depth_buffer;
}
