#pragma once

#include <GL/glew.h>

#include <string>

// Builds the viewer's GLSL programs from text files.  Needs a current GL context with
// GLEW initialized.  Every compile result and every non-empty log goes to the console;
// nothing stops the program: the caller always receives a program name.
class Shaders {
  public:
    // Reads, compiles and links one vertex and one fragment shader file.  A shader whose
    // text is missing (missing or unreadable file, empty file, null name) is left
    // uncompiled; the program is still linked, fails to link, and its name is returned.
    // `fragmentDefines`, lines such as "#define NAME\n", reach the fragment shader right after
    // its #version line; its messages still count the file's own lines.
    GLuint carregueShaders(const char* vertexFileName, const char* fragmentFileName,
                           const std::string& fragmentDefines = std::string());

  private:
    // Lets the tests reach the debugging helper, which nothing in the viewer calls.
    friend class ShadersTestAccess;

    GLuint compileShaderFile(GLenum type, const char* fileName, const std::string& defines);
    // The file's text with line feeds as line ends, NUL-terminated, allocated with malloc
    // and owned by the caller; null when there is no text.
    char* textFileRead(const char* fn);
    void printShaderInfoLog(GLuint obj);
    void printProgramInfoLog(GLuint obj);
    // Prints every pending GL error with its place; 1 when there was one, else 0.
    int printOglError(const char* file, int line);
};
