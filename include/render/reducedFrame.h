#pragma once

#include <GL/glew.h>

#include "gl/quorFrameBufferObject.h"

// The targets of a fast frame, drawn while the view moves: the cube's back and front faces and
// the ray-cast picture, all on a grid `divisor` times coarser each way than the window, and the
// stretch of that picture over the window with linear filtering.  A ray costs the same whatever
// the grid, so a coarser grid costs about divisor^2 times less.
//
// Owns its three framebuffer objects; needs a current context with GLEW's entry points loaded.
class ReducedFrame {
  public:
    ReducedFrame(int windowWidth, int windowHeight, int divisor);
    ReducedFrame(const ReducedFrame&) = delete;
    ReducedFrame& operator=(const ReducedFrame&) = delete;

    // Whether these targets were made for a window of this size.
    bool madeFor(int windowWidth, int windowHeight) const;
    int width() const { return m_width; }
    int height() const { return m_height; }
    quorFrameBufferObject& back() { return m_back; }
    quorFrameBufferObject& front() { return m_front; }

    // Makes the picture target the one that draws land in.
    void bindPicture();
    // Copies the picture over the whole window's drawing buffer, each window pixel filtered
    // between the four nearest picture pixels, and leaves the window's framebuffer bound.
    void stretchOverWindow();

  private:
    int m_windowWidth;
    int m_windowHeight;
    int m_width;
    int m_height;
    quorFrameBufferObject m_back;
    quorFrameBufferObject m_front;
    quorFrameBufferObject m_picture;
};
