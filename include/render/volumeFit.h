#pragma once

#include <GL/glew.h>

#include "render/boxFilter.h"

// How a volume fits the GL's 3D textures, and the console lines that say what was done with
// one that does not.  `volume` names the volume in those lines: "Reference" or "Floating".

// The reduction that brings `samples` within the largest 3D texture of the current context
// (GL_MAX_3D_TEXTURE_SIZE).  When it averages any axis, one line on standard error says which
// axes, from how many samples to how many: "Reference volume: averaged along z from 2100 to
// 1050 samples to fit the GL's largest 3D texture (2048 samples per axis)".
BoxReduction fitToGl(const char* volume, const SampleCounts& samples);

// One line on standard error: "Reference volume cannot be shown: the GL refused its 512 x 512
// x 256 texture (out of memory)", with GLU's text of `error`.
void reportRefusedTexture(const char* volume, const SampleCounts& texture, GLenum error);
