#include "gl/shaders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <GL/glu.h>
#include <sys/stat.h>

#define printOpenGLError() printOglError(__FILE__, __LINE__)

namespace {

// A directory opens like a file here, but has no text and no meaningful size.
bool isRegularFile(FILE* fp) {
    struct stat status;
    return fstat(fileno(fp), &status) == 0 && S_ISREG(status.st_mode);
}

// The C library reads carriage returns untouched on this platform, so each CR LF pair is
// folded into one line feed here; a lone carriage return stays.  Returns the new length.
size_t foldLineEnds(char* text, size_t length) {
    size_t kept = 0;
    for (size_t i = 0; i < length; ++i) {
        const bool pairedReturn = text[i] == '\r' && i + 1 < length && text[i + 1] == '\n';
        if (!pairedReturn) {
            text[kept++] = text[i];
        }
    }
    return kept;
}

long fileSize(FILE* fp) {
    if (fseek(fp, 0, SEEK_END) != 0) {
        return -1;
    }
    const long size = ftell(fp);
    rewind(fp);
    return size;
}

char* readText(FILE* fp) {
    const long size = fileSize(fp);
    if (size <= 0) {
        return nullptr;
    }
    char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (text == nullptr) {
        return nullptr;
    }
    const size_t count = fread(text, 1, static_cast<size_t>(size), fp);
    if (count == 0) {
        free(text);
        return nullptr;
    }
    text[foldLineEnds(text, count)] = '\0';
    return text;
}

// Where lines may be added to a shader: after its #version line, which must come before
// anything but comments, or at the start of a text without one.
size_t afterVersionLine(const char* text, const char* version) {
    if (version == nullptr) {
        return 0;
    }
    const char* end = std::strchr(version, '\n');
    return end == nullptr ? std::strlen(text) : size_t(end - text) + 1;
}

// The directive that numbers the line after it `next`: before GLSL 3.30, "#line n" numbers
// that line n + 1.
std::string lineDirective(const char* version, long next) {
    const bool numbersItself = version != nullptr && std::atoi(version + 8) >= 330;
    return "#line " + std::to_string(numbersItself ? next : next - 1) + "\n";
}

// `defines` between the text's #version line and the rest, followed by a #line directive that
// gives the rest its own line numbers again.
void setSourceWithDefines(GLuint shader, const char* text, const std::string& defines) {
    const char* version = std::strstr(text, "#version");
    const size_t split = afterVersionLine(text, version);
    const long linesBefore = std::count(text, text + split, '\n');
    const std::string renumbering = lineDirective(version, linesBefore + 1);
    const GLchar* sources[] = {text, defines.c_str(), renumbering.c_str(), text + split};
    const GLint lengths[] = {GLint(split), -1, -1, -1};
    glShaderSource(shader, 4, sources, lengths);
}

using InfoLogGetter = PFNGLGETSHADERINFOLOGPROC;

// Drivers report an empty log with a length of one (its terminator): nothing is printed then.
void printInfoLog(GLuint obj, GLint length, InfoLogGetter getInfoLog) {
    if (length <= 0) {
        return;
    }
    char* log = static_cast<char*>(malloc(static_cast<size_t>(length)));
    if (log == nullptr) {
        return;
    }
    log[0] = '\0';
    getInfoLog(obj, length, nullptr, log);
    if (log[0] != '\0') {
        puts(log);
    }
    free(log);
}

} // namespace

GLuint Shaders::carregueShaders(const char* vertexFileName, const char* fragmentFileName,
                                const std::string& fragmentDefines) {
    const GLuint v = compileShaderFile(GL_VERTEX_SHADER, vertexFileName, std::string());
    const GLuint f = compileShaderFile(GL_FRAGMENT_SHADER, fragmentFileName, fragmentDefines);
    const GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    printProgramInfoLog(p);
    return p;
}

GLuint Shaders::compileShaderFile(GLenum type, const char* fileName, const std::string& defines) {
    const GLuint shader = glCreateShader(type);
    char* text = textFileRead(fileName);
    // A shader without text stays uncompiled rather than handing the driver a null source;
    // its status line and the program's link log then show what is missing.
    if (text != nullptr) {
        if (defines.empty()) {
            const GLchar* source = text;
            glShaderSource(shader, 1, &source, nullptr);
        } else {
            setSourceWithDefines(shader, text, defines);
        }
        free(text);
        glCompileShader(shader);
    }
    printShaderInfoLog(shader);
    return shader;
}

char* Shaders::textFileRead(const char* fn) {
    if (fn == nullptr) {
        return nullptr;
    }
    FILE* fp = fopen(fn, "rt");
    if (fp != nullptr && !isRegularFile(fp)) {
        fclose(fp);
        fp = nullptr;
    }
    if (fp == nullptr) {
        std::cerr << "Shader not found!" << std::endl;
        return nullptr;
    }
    char* text = readText(fp);
    fclose(fp);
    return text;
}

void Shaders::printShaderInfoLog(GLuint obj) {
    GLint length = 0;
    glGetShaderiv(obj, GL_INFO_LOG_LENGTH, &length);
    printInfoLog(obj, length, glGetShaderInfoLog);

    GLint compiled = GL_FALSE;
    glGetShaderiv(obj, GL_COMPILE_STATUS, &compiled);
    puts(compiled != GL_FALSE ? "Shader compiled" : "Shader not compiled");
}

void Shaders::printProgramInfoLog(GLuint obj) {
    GLint length = 0;
    glGetProgramiv(obj, GL_INFO_LOG_LENGTH, &length);
    printInfoLog(obj, length, glGetProgramInfoLog);
}

int Shaders::printOglError(const char* file, int line) {
    int retCode = 0;
    for (GLenum glErr = glGetError(); glErr != GL_NO_ERROR; glErr = glGetError()) {
        // GLU has no text for codes newer than itself and answers null for them.
        const GLubyte* text = gluErrorString(glErr);
        printf("glError in file %s @ line %d: %s\n", file, line,
               text != nullptr ? reinterpret_cast<const char*>(text) : "unknown error");
        retCode = 1;
    }
    return retCode;
}
