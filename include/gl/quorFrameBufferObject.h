#pragma once

#include <GL/glew.h>

// An off-screen drawing target: a GL framebuffer object whose colour attachment 0 is an
// RGBA texture (nearest filtering, clamped to the edge) and whose depth attachment is a
// depth texture of the same size, or a depth renderbuffer when one is asked for.
//
// The object owns every GL object it makes and deletes them all when destroyed, so that
// re-creating targets at every window resize leaks nothing.  It needs a current GL
// context with GLEW initialized, except for the default constructor and its destructor.
//
// Multisampled colour renderbuffers and mipmapped colour textures are not supported: the
// viewer samples the colour texture directly, one texel per window pixel.
class quorFrameBufferObject {
  public:
    enum Attachment {
        NoAttachment = 0, // the depth texture stays the depth attachment
        DepthStencil = 1, // one packed depth-and-stencil renderbuffer, or separate ones
                          // when the driver cannot complete the packed one
        Depth = 2,        // one depth renderbuffer replaces the depth texture
        Stencil = 3       // no extra buffer: the same as NoAttachment
    };

    // An empty object: no GL object exists; binding and releasing refuse.
    quorFrameBufferObject() = default;
    // Prints "Framebuffer is not ok!!!" (or "Depth buffer is not ok!!!") on standard error
    // when the driver cannot complete the target; the object is usable all the same.
    quorFrameBufferObject(int width, int height, GLenum target, Attachment option);
    ~quorFrameBufferObject();

    quorFrameBufferObject(const quorFrameBufferObject&) = delete;
    quorFrameBufferObject& operator=(const quorFrameBufferObject&) = delete;

    GLuint getFbo() const { return fbo; }
    // The colour texture that drawings land in.
    GLuint getTexture() const { return texture; }
    // The depth attachment: a texture, or a renderbuffer when one replaced it.
    GLuint getDepthTexture() const { return depthTexture; }

    // Make this target (binding) or the window (releasing) the current GL_FRAMEBUFFER;
    // false, and no GL call, for an empty object.  No viewport is set and nothing cleared.
    bool binding();
    bool releasing();
    // Gives the colour texture a new size; the framebuffer and its depth attachment stay.
    void resizing(int width, int height);

  private:
    void init(int width, int height, Attachment attachment, GLenum internal_format, GLenum target);
    void createColorTexture(int width, int height, GLenum internal_format);
    void createDepthTexture(int width, int height);
    GLuint attachPackedDepthStencil(int width, int height);
    GLuint attachDepthBuffer(int width, int height);
    GLuint attachStencilBuffer(int width, int height);
    void replaceDepthTexture(GLuint depth_buffer);

    GLenum target = GL_TEXTURE_2D;
    Attachment attachment = NoAttachment;
    GLuint fbo = 0;
    GLuint texture = 0;
    GLuint depthTexture = 0;
    // The stencil renderbuffer: the depth renderbuffer itself when packed; 0 = none.
    GLuint stencilBuffer = 0;
};
