#pragma once

#include <GL/glew.h>

#include <utility>

// Owners of one GL object each: a texture, a buffer, a vertex array or a program.  A holder
// can be moved, not copied; it hands its name out for binding and deletes the object when it
// is destroyed or given another one.  A holder of name 0 holds nothing and makes no GL call,
// so that an owner built before any context exists can also be destroyed without one.
//
// The object is deleted in the context current at that moment, the one that made it in this
// viewer, which has one context.  When none is current any more, as at the viewer's exit after
// the window has gone, the delete calls reach the GL dispatcher's no-op table and do nothing:
// the objects went with their context.
namespace gl {

template <class Kind> class Object {
  public:
    // Holds nothing.
    Object() = default;
    // Takes over `adopted`, made elsewhere (a program the shader loader linked, say).
    explicit Object(GLuint adopted) : m_name(adopted) {}
    // A new object of its kind; needs a current context.
    static Object generate() { return Object(Kind::generate()); }

    ~Object() { release(); }
    Object(Object&& other) noexcept : m_name(std::exchange(other.m_name, 0)) {}
    Object& operator=(Object&& other) noexcept {
        if (this != &other) {
            release();
            m_name = std::exchange(other.m_name, 0);
        }
        return *this;
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    GLuint name() const { return m_name; }

  private:
    void release() {
        if (m_name != 0) {
            Kind::destroy(m_name);
            m_name = 0;
        }
    }

    GLuint m_name = 0;
};

struct TextureKind {
    static GLuint generate();
    static void destroy(GLuint name);
};
struct BufferKind {
    static GLuint generate();
    static void destroy(GLuint name);
};
struct VertexArrayKind {
    static GLuint generate();
    static void destroy(GLuint name);
};
// Programs come linked from the shader loader, which never deletes the shaders it attaches:
// they go with the program.
struct ProgramKind {
    static void destroy(GLuint name);
};

using Texture = Object<TextureKind>;
using Buffer = Object<BufferKind>;
using VertexArray = Object<VertexArrayKind>;
using Program = Object<ProgramKind>;

} // namespace gl
