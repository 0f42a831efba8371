#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

// Queries of the shader objects a program was linked from, for the GL tests.
namespace quorlyn_test {

// The program's shader of the given type (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER); 0 for none.
inline GLuint attachedShader(GLuint program, GLenum type) {
    GLuint shaders[8] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 8, &count, shaders);
    for (GLsizei i = 0; i < count; ++i) {
        GLint shaderType = 0;
        glGetShaderiv(shaders[i], GL_SHADER_TYPE, &shaderType);
        if (static_cast<GLenum>(shaderType) == type) {
            return shaders[i];
        }
    }
    return 0;
}

// The text the shader was given, as the GL joined its strings.
inline std::string shaderSource(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    std::vector<char> source(static_cast<size_t>(length) + 1);
    glGetShaderSource(shader, static_cast<GLsizei>(source.size()), nullptr, source.data());
    return source.data();
}

} // namespace quorlyn_test
