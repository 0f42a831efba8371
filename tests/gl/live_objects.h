#pragma once

#include <GL/glew.h>

#include <ostream>

namespace quorlyn_test {

// How many GL objects of each kind are alive.  Names are handed out from 1 upwards, so a scan
// well beyond what a test program creates sees them all.
struct LiveObjects {
    int textures = 0;
    int renderbuffers = 0;
    int framebuffers = 0;

    bool operator==(const LiveObjects& other) const {
        return textures == other.textures && renderbuffers == other.renderbuffers &&
               framebuffers == other.framebuffers;
    }
};

inline std::ostream& operator<<(std::ostream& os, const LiveObjects& live) {
    return os << live.textures << " textures, " << live.renderbuffers << " renderbuffers, "
              << live.framebuffers << " framebuffers";
}

inline LiveObjects liveObjects() {
    LiveObjects live;
    for (GLuint name = 1; name <= 4096; ++name) {
        live.textures += glIsTexture(name) ? 1 : 0;
        live.renderbuffers += glIsRenderbuffer(name) ? 1 : 0;
        live.framebuffers += glIsFramebuffer(name) ? 1 : 0;
    }
    return live;
}

} // namespace quorlyn_test
