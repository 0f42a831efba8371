#include "gl_context.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <GL/freeglut.h>
#include <dlfcn.h>
#include <link.h>

namespace quorlyn_test {

namespace {

void drawNothing() {}

// A failed set-up would only mark the tests skipped, which CTest counts as no failure: the
// program ends instead, so that a missing context fails every test.
[[noreturn]] void giveUp(const std::string& reason) {
    std::fprintf(stderr, "GL test set-up failed: %s\n", reason.c_str());
    std::exit(1);
}

int collectLibraryName(dl_phdr_info* info, size_t, void* names) {
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
        static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
    }
    return 0;
}

// At exit, freeglut closes the display and the GL dispatch library drops its vendor
// library, which unloads the GL driver before the leak checker reports: the driver's
// process-lifetime allocations would then come from an unknown module that no suppression
// can name.  One more reference to every loaded library, never released, keeps them named.
void pinLoadedLibraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(collectLibraryName, &names);
    for (const std::string& name : names) {
        dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

} // namespace

void GlContextEnvironment::SetUp() {
    if (std::getenv("DISPLAY") == nullptr) {
        // freeglut would end the process without a word.
        giveUp("no X display: run the GL tests under scripts/with-xvfb.sh");
    }
    static char programName[] = "quorlyn_gl_test";
    static char* argv[] = {programName, nullptr};
    int argc = 1;
    glutInit(&argc, argv);
    // The viewer's own window format.
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(64, 64);
    glutCreateWindow("QUOR-LYN GL test");
    glutDisplayFunc(drawNothing);
    glutHideWindow();
    glutMainLoopEvent();

    const GLenum status = glewInit();
    if (status != GLEW_OK) {
        giveUp(std::string("GLEW: ") + reinterpret_cast<const char*>(glewGetErrorString(status)));
    }
    pinLoadedLibraries();
    if (!GLEW_VERSION_3_0) {
        giveUp(std::string("the context offers only OpenGL ") +
               reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    }
}

namespace {

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new GlContextEnvironment);

} // namespace

} // namespace quorlyn_test
