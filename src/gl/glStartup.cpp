#include "gl/glStartup.h"

#include <GL/glew.h>

#include <iostream>

namespace {

// Debian's GLEW is built for GLX: after loading the core entry points, glewInit also loads
// GLX's, and reports that no GLX display exists when the context is EGL's.  The entry points
// the renderer calls are loaded by then, so for an EGL context that one code is no failure;
// every other one is.
bool loaded(GLenum status, ContextMaker maker) {
    return status == GLEW_OK || (maker == ContextMaker::Egl && status == GLEW_ERROR_NO_GLX_DISPLAY);
}

} // namespace

void printGlVersion() {
    const GLubyte* version = glGetString(GL_VERSION);
    std::cout << "OpenGL version supported by this platform: "
              << (version != nullptr ? reinterpret_cast<const char*>(version) : "") << std::endl;
}

bool loadGlEntryPoints(ContextMaker maker) {
    const GLenum status = glewInit();
    if (!loaded(status, maker)) {
        std::cerr << "Cannot load the OpenGL entry points: "
                  << reinterpret_cast<const char*>(glewGetErrorString(status)) << std::endl;
        return false;
    }
    if (!GLEW_VERSION_3_0) {
        std::cerr << "QUOR-LYN needs OpenGL 3.0, which this platform does not offer" << std::endl;
        return false;
    }
    return true;
}
