#include "gl/headlessContext.h"

// EGL's platform header would otherwise bring in Xlib for types that a surfaceless display
// never uses.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <sstream>

namespace {

// What the renderer needs of the default framebuffer: 8-bit colour and a depth buffer, as the
// viewer asks of its window; drawable as a pbuffer by desktop OpenGL.
const EGLint kConfigAttributes[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_DEPTH_SIZE,
                                    24,
                                    EGL_NONE};

// OpenGL 3.0, as the renderer needs; the driver may give a later compatible version.
const EGLint kContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                     EGL_NONE};

EGLDisplay surfacelessDisplay() {
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        return EGL_NO_DISPLAY;
    }
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

} // namespace

// A context that could not be made keeps nothing of what its first steps made.
HeadlessContext::HeadlessContext(int width, int height) {
    if (!create(width, height)) {
        release();
    }
}

HeadlessContext::~HeadlessContext() {
    release();
}

void HeadlessContext::release() {
    if (m_display == nullptr) {
        return;
    }
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != nullptr) {
        eglDestroyContext(m_display, m_context);
    }
    if (m_surface != nullptr) {
        eglDestroySurface(m_display, m_surface);
    }
    eglTerminate(m_display);
    eglReleaseThread();
    m_display = m_surface = m_context = nullptr;
}

bool HeadlessContext::create(int width, int height) {
    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        return fail("no surfaceless EGL display (Mesa's EGL_MESA_platform_surfaceless)");
    }
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        return fail("eglInitialize");
    }
    m_display = display;
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (eglChooseConfig(display, kConfigAttributes, &config, 1, &configs) != EGL_TRUE ||
        configs < 1) {
        return fail("no EGL configuration for an OpenGL pbuffer");
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (m_surface == EGL_NO_SURFACE) {
        std::ostringstream step;
        step << "eglCreatePbufferSurface of " << width << " x " << height << " pixels";
        return fail(step.str());
    }
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return fail("eglBindAPI(EGL_OPENGL_API)");
    }
    m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, kContextAttributes);
    if (m_context == EGL_NO_CONTEXT) {
        return fail("eglCreateContext for OpenGL 3.0");
    }
    if (eglMakeCurrent(display, m_surface, m_surface, m_context) != EGL_TRUE) {
        return fail("eglMakeCurrent");
    }
    return true;
}

bool HeadlessContext::fail(const std::string& step) {
    std::ostringstream reason;
    reason << step << " failed (EGL error 0x" << std::hex << eglGetError() << ")";
    m_failure = reason.str();
    return false;
}
