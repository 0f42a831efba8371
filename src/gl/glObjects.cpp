#include "gl/glObjects.h"

#include <vector>

namespace gl {

namespace {

// The GL's generate calls make any number of names at once; a holder takes one.
template <typename Generate> GLuint generateOne(Generate generate) {
    GLuint name = 0;
    generate(1, &name);
    return name;
}

} // namespace

GLuint TextureKind::generate() {
    return generateOne(glGenTextures);
}

void TextureKind::destroy(GLuint name) {
    glDeleteTextures(1, &name);
}

GLuint BufferKind::generate() {
    return generateOne(glGenBuffers);
}

void BufferKind::destroy(GLuint name) {
    glDeleteBuffers(1, &name);
}

GLuint VertexArrayKind::generate() {
    return generateOne(glGenVertexArrays);
}

void VertexArrayKind::destroy(GLuint name) {
    glDeleteVertexArrays(1, &name);
}

// Attached shaders are only flagged by their delete; the program's delete detaches and so
// frees them.  With no context current the queries answer nothing, and the count stays 0.
void ProgramKind::destroy(GLuint name) {
    GLint attached = 0;
    glGetProgramiv(name, GL_ATTACHED_SHADERS, &attached);
    std::vector<GLuint> shaders(size_t(attached > 0 ? attached : 0));
    GLsizei count = 0;
    if (!shaders.empty()) {
        glGetAttachedShaders(name, GLsizei(shaders.size()), &count, shaders.data());
    }
    for (GLsizei i = 0; i < count; ++i) {
        glDeleteShader(shaders[size_t(i)]);
    }
    glDeleteProgram(name);
}

} // namespace gl
