/*
 * Builds the two shader programs of a frame from fixed pairs of files and reports which pair
 * failed to link. Loading returns the program without checking it, so a caller learns of a failure
 * only by passing both programs to the link check afterwards.
 */
#include "render/framePrograms.h"

#include "gl/shaders.h"

namespace {

// The shader files of one program, read from the working directory.
struct ProgramFiles {
    const char* vertex;
    const char* fragment;
};

const ProgramFiles kColourProgram{"./shaders/position_is_color.vert",
                                  "./shaders/position_is_color.frag"};
const ProgramFiles kRaytraceProgram{"./shaders/raytrace.vert",
                                    "./shaders/castregister_with_planar_clipping.frag"};

gl::Program loadProgram(const ProgramFiles& files, const std::string& fragmentDefines = {}) {
    Shaders shaders;
    return gl::Program(shaders.carregueShaders(files.vertex, files.fragment, fragmentDefines));
}

bool isLinked(const gl::Program& program) {
    GLint linked = GL_FALSE;
    // Name 0 is no program object, so it counts as unlinked without a GL query, which would raise
    // an error.
    if (program.name() != 0) {
        glGetProgramiv(program.name(), GL_LINK_STATUS, &linked);
    }
    return linked == GL_TRUE;
}

std::string namesOf(const ProgramFiles& files) {
    return std::string(files.vertex) + " and " + files.fragment;
}

} // namespace

gl::Program loadColourProgram() {
    return loadProgram(kColourProgram);
}

// Grey and Tint fill their table with one colour and get the define; Hot and Rainbow do not. A
// switch between these kinds therefore needs the program loaded again.
gl::Program loadRaytraceProgram(ColourMap floatColours) {
    return loadProgram(kRaytraceProgram,
                       holdsOneColour(floatColours) ? "#define FLOAT_COLOURS_CONSTANT\n" : "");
}

// The colour program is tested first, so when both failed only its files are named.
std::optional<std::string> unbuiltProgramOf(const gl::Program& colour,
                                            const gl::Program& raytrace) {
    if (!isLinked(colour)) {
        return namesOf(kColourProgram);
    }
    if (!isLinked(raytrace)) {
        return namesOf(kRaytraceProgram);
    }
    return std::nullopt;
}
