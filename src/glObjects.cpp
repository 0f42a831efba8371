#include "glObjects.h"

#include <vector>

namespace gl {

GLuint TextureKind::generate() {
    GLuint name = 0;
    glGenTextures(1, &name);
    return name;
}

void TextureKind::destroy(GLuint name) {
    glDeleteTextures(1, &name);
}

GLuint BufferKind::generate() {
    GLuint name = 0;
    glGenBuffers(1, &name);
    return name;
}

void BufferKind::destroy(GLuint name) {
    glDeleteBuffers(1, &name);
}

GLuint VertexArrayKind::generate() {
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    return name;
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
