#pragma once

#include "gl/glObjects.h"
#include "render/colourMaps.h"

#include <optional>
#include <string>

// The frame's two GL programs, built from their shader files under ./shaders/ of the working
// directory: the colour program that draws the faces of the volume's box, and the ray caster.
// Building needs a current context with GLEW's entry points loaded; every compile result and
// log goes to the console (Shaders).

gl::Program loadColourProgram();
// For a colour map that holds one colour, the fragment shader is built with
// FLOAT_COLOURS_CONSTANT defined.
gl::Program loadRaytraceProgram(ColourMap floatColours);

// The shader files of the first of the two programs that did not link, named as they were read
// ("vertex and fragment"); nothing when both linked.
std::optional<std::string> unbuiltProgramOf(const gl::Program& colour, const gl::Program& raytrace);
