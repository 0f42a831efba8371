#pragma once

#include <GL/glew.h>

#include <ostream>

namespace quorlyn_test {

// How many GL objects of each kind are alive.  Names are handed out from 1 upwards, so a scan
// well beyond what a test program creates sees them all.  A shader or program flagged for
// deletion stays alive while a program holds it or it is in use.
struct LiveObjects {
    int textures = 0;
    int buffers = 0;
    int vertexArrays = 0;
    int programs = 0;
    int shaders = 0;
    int framebuffers = 0;
    int renderbuffers = 0;

    bool operator==(const LiveObjects& other) const {
        return textures == other.textures && buffers == other.buffers &&
               vertexArrays == other.vertexArrays && programs == other.programs &&
               shaders == other.shaders && framebuffers == other.framebuffers &&
               renderbuffers == other.renderbuffers;
    }
};

// How many objects of each kind `after` holds beyond `before`.
inline LiveObjects operator-(const LiveObjects& after, const LiveObjects& before) {
    LiveObjects made;
    made.textures = after.textures - before.textures;
    made.buffers = after.buffers - before.buffers;
    made.vertexArrays = after.vertexArrays - before.vertexArrays;
    made.programs = after.programs - before.programs;
    made.shaders = after.shaders - before.shaders;
    made.framebuffers = after.framebuffers - before.framebuffers;
    made.renderbuffers = after.renderbuffers - before.renderbuffers;
    return made;
}

inline std::ostream& operator<<(std::ostream& os, const LiveObjects& live) {
    return os << live.textures << " textures, " << live.buffers << " buffers, " << live.vertexArrays
              << " vertex arrays, " << live.programs << " programs, " << live.shaders
              << " shaders, " << live.framebuffers << " framebuffers, " << live.renderbuffers
              << " renderbuffers";
}

inline LiveObjects liveObjects() {
    LiveObjects live;
    for (GLuint name = 1; name <= 4096; ++name) {
        live.textures += glIsTexture(name) ? 1 : 0;
        live.buffers += glIsBuffer(name) ? 1 : 0;
        live.vertexArrays += glIsVertexArray(name) ? 1 : 0;
        live.programs += glIsProgram(name) ? 1 : 0;
        live.shaders += glIsShader(name) ? 1 : 0;
        live.framebuffers += glIsFramebuffer(name) ? 1 : 0;
        live.renderbuffers += glIsRenderbuffer(name) ? 1 : 0;
    }
    return live;
}

} // namespace quorlyn_test
