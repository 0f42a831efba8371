// GLEW's header must come before any other GL header.
#include "quorRender3D.h"

#include <GL/freeglut.h>

#include <iostream>
#include <memory>
#include <string>

#include "controlState.h"
#include "importDicom.h"

// The one renderer; its constructor makes no graphics call, since no context exists yet.
quorRender3D volumeRender;

namespace {

GLuint VIEWPORT_WIDTH = 600;
GLuint VIEWPORT_HEIGHT = 600;

// What the keys change; made once the renderer has taken both volumes, where it starts.
std::unique_ptr<ControlState> controls;

void init() {
    volumeRender.initialize(static_cast<int>(VIEWPORT_WIDTH), static_cast<int>(VIEWPORT_HEIGHT));
    // The shader reports are written with C stdio, fully buffered on a pipe: without this they
    // would reach a log only with the first key press.
    std::cout << std::flush;
}

void reshape(int w, int h) {
    volumeRender.resize(w, h);
}

void drawProxyGeometry() {
    volumeRender.render();
    glutSwapBuffers();
}

void keyboard(unsigned char key, int, int) {
    if (controls->applyKey(key)) {
        glutPostRedisplay();
    }
}

void printGlVersion() {
    const GLubyte* version = glGetString(GL_VERSION);
    std::cout << "OpenGL version supported by this platform: "
              << (version != nullptr ? reinterpret_cast<const char*>(version) : "") << std::endl;
}

// The renderer needs shaders, framebuffer objects, vertex arrays and 3D textures, all of
// OpenGL 3.0; without them it would crash or draw nothing, so the run ends here instead.
bool loadGlEntryPoints() {
    const GLenum status = glewInit();
    if (status != GLEW_OK) {
        std::cerr << "Cannot load the OpenGL entry points: "
                  << reinterpret_cast<const char*>(glewGetErrorString(status)) << std::endl;
        return false;
    }
    if (!GLEW_VERSION_3_0) {
        std::cerr << "QUOR-LYN needs OpenGL 3.0, which this platform does not offer" << std::endl;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Import load;
    std::string path1;
    std::string path2;
    if (argc < 4) {
        std::cerr << "Usage: " << std::endl;
        std::cerr << argv[0] << " inputVolume1  inputVolume2 registeredMatrix" << std::endl;
        std::cerr << "Each volume is one DICOM file that holds it whole or a folder of its slices;"
                  << std::endl;
        std::cerr << "FOLDER@SERIES takes the series of that Series Number or Series Instance UID"
                  << " from a folder of several." << std::endl;
        return 1;
    }
    Import::ImgFormat data1{};
    Import::ImgFormat data2{};

    path1 = argv[1];
    PresetValueRange(&data1);
    if (load.DICOMImage(path1, &data1) == 0) {
        std::cout << path1 << " Cannot be imported!" << std::endl;
        return 0;
    }
    path2 = argv[2];
    PresetValueRange(&data2);
    if (load.DICOMImage(path2, &data2) == 0) {
        std::cout << path2 << " Cannot be imported!" << std::endl;
        return 0;
    }
    volumeRender.setAcquisition(&data1, &data2);
    if (!volumeRender.readMatrix(argv[3])) {
        return 0;
    }
    controls = std::make_unique<ControlState>(volumeRender);

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow("QUOR-LYN");
    printGlVersion();
    if (!loadGlEntryPoints()) {
        return 1;
    }
    init();
    glutPositionWindow(10, 10);
    glutReshapeWindow(static_cast<int>(VIEWPORT_WIDTH), static_cast<int>(VIEWPORT_HEIGHT));
    glutReshapeFunc(reshape);
    glutDisplayFunc(drawProxyGeometry);
    glutKeyboardFunc(keyboard);
    // Closing the window ends the process with status 0 from inside the loop.
    glutMainLoop();
    return 0;
}
