#pragma once

#include <string>

// An OpenGL context that needs no window and no X server: EGL on Mesa's surfaceless platform
// (EGL_MESA_platform_surfaceless), with a pbuffer of the picture's size as its default
// framebuffer, so that the renderer draws into it exactly as into a window.  It owns its EGL
// display connection, surface and context, and releases them when it goes.
class HeadlessContext {
  public:
    // Makes the context of width x height pixels and makes it current on this thread; see
    // ready().
    HeadlessContext(int width, int height);
    ~HeadlessContext();
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

    bool ready() const { return m_failure.empty(); }
    // Why the context could not be made, naming the EGL step that failed.
    const std::string& failure() const { return m_failure; }

  private:
    bool create(int width, int height);
    void release();
    bool fail(const std::string& step);

    // EGL's handles, opaque pointers; EGL's header stays out of this one, since it brings in
    // the X11 headers, whose macros clash with ordinary code.
    void* m_display = nullptr;
    void* m_surface = nullptr;
    void* m_context = nullptr;
    std::string m_failure;
};
