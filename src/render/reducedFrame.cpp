/*
 * Keeps off-screen targets at a fraction of the window's size and stretches the picture target
 * back over the window.
 */
#include "render/reducedFrame.h"

#include <algorithm>

namespace {

// Every window pixel has a grid pixel: the grid rounds up and keeps at least one.
int reduced(int pixels, int divisor) {
    // With divisor 2, 1001 pixels give 1002 / 2 = 501; the divisor must not be zero.
    return std::max(1, (pixels + divisor - 1) / divisor);
}

} // namespace

// The targets take their size from m_width and m_height, so the class must declare those two
// first.
ReducedFrame::ReducedFrame(int windowWidth, int windowHeight, int divisor)
    : m_windowWidth(windowWidth), m_windowHeight(windowHeight),
      m_width(reduced(windowWidth, divisor)), m_height(reduced(windowHeight, divisor)),
      m_back(m_width, m_height, GL_TEXTURE_2D, quorFrameBufferObject::NoAttachment),
      m_front(m_width, m_height, GL_TEXTURE_2D, quorFrameBufferObject::NoAttachment),
      m_picture(m_width, m_height, GL_TEXTURE_2D, quorFrameBufferObject::NoAttachment) {}

// Compares window sizes only, not the divisor.
bool ReducedFrame::madeFor(int windowWidth, int windowHeight) const {
    return windowWidth == m_windowWidth && windowHeight == m_windowHeight;
}

void ReducedFrame::bindPicture() {
    m_picture.binding();
}

void ReducedFrame::stretchOverWindow() {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_picture.getFbo());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_windowWidth, m_windowHeight,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Resets the read binding too, which still names the picture.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
