/*
 * Works out how far a volume must be averaged down to fit the largest 3D texture of the GL, and
 * reports on standard error what was averaged or which texture the GL refused. A volume that
 * already fits passes through without a message.
 */
#include "render/volumeFit.h"

#include <GL/glu.h>

#include <cstddef>
#include <iostream>
#include <sstream>

namespace {

const char* const kAxisNames[3] = {"x", "y", "z"};

int largest3DTextureSize() {
    // The query needs a current GL context on the calling thread. Starting at 0 keeps the result
    // defined if the query writes nothing.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &largest);
    return largest;
}

// Written whole at once, so that the line never interleaves with other output.
void printLine(const std::ostringstream& line) {
    std::cerr << line.str() << std::flush;
}

} // namespace

BoxReduction fitToGl(const char* volume, const SampleCounts& samples) {
    const int largest = largest3DTextureSize();
    const BoxReduction reduction = reductionWithin(samples, largest);
    if (!reduction.reduces()) {
        return reduction;
    }
    std::ostringstream line;
    line << volume << " volume: averaged";
    // Only the first averaged axis follows "averaged" directly; later ones are joined on, as in
    // "averaged along x from 1024 to 512 samples and along z from 900 to 450 samples".
    const char* separator = " along ";
    for (size_t axis = 0; axis < 3; ++axis) {
        if (reduction.factors[axis] > 1) {
            line << separator << kAxisNames[axis] << " from " << samples[axis] << " to "
                 << reduction.counts[axis] << " samples";
            separator = " and along ";
        }
    }
    line << " to fit the GL's largest 3D texture (" << largest << " samples per axis)\n";
    printLine(line);
    return reduction;
}

void reportRefusedTexture(const char* volume, const SampleCounts& texture, GLenum error) {
    std::ostringstream line;
    line << volume << " volume cannot be shown: the GL refused its " << texture[0] << " x "
         << texture[1] << " x " << texture[2] << " texture ("
         << reinterpret_cast<const char*>(gluErrorString(error)) << ")\n";
    printLine(line);
}
