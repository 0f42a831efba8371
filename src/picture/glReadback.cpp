/*
 * Reads pixels from the current GL read buffer into a Picture, whose rows fromBottomRows turns
 * top-down.
 */
#include "picture/glReadback.h"

#include <GL/glew.h>

#include <vector>

namespace quorlyn_picture {

Picture readPixels(int width, int height, int channels) {
    std::vector<uint8_t> rows(size_t(width) * size_t(height) * size_t(channels));
    // At the default alignment of 4, a 3-channel row of width 5 takes 16 bytes, not 15, and would
    // overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                 rows.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return quorlyn_picture::fromBottomRows(width, height, channels, rows.data());
}

Picture readBackBuffer(int width, int height) {
    glReadBuffer(GL_BACK);
    return readPixels(width, height, 3);
}

} // namespace quorlyn_picture
