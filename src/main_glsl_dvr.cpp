// GLEW's header must come before any other GL header.
#include "quorRender3D.h"

#include <GL/freeglut.h>

#include <iostream>
#include <memory>
#include <optional>

#include "controlState.h"
#include "glStartup.h"
#include "viewerArguments.h"
#include "volumePair.h"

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

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "Usage: " << std::endl;
        std::cerr << argv[0] << " inputVolume1  inputVolume2 registeredMatrix" << std::endl;
        std::cerr << "Each volume is one DICOM file that holds it whole or a folder of its slices;"
                  << std::endl;
        std::cerr << "FOLDER@SERIES takes the series of that Series Number or Series Instance UID"
                  << " from a folder of several." << std::endl;
        return 1;
    }
    std::optional<ColourMap> floatColours;
    if (!takeFloatColoursOption(&argc, argv, &floatColours)) {
        return 1;
    }
    Import::ImgFormat data1{};
    Import::ImgFormat data2{};
    if (importVolumePair(argv[1], argv[2], &data1, &data2)) {
        return 0;
    }
    volumeRender.setAcquisition(&data1, &data2);
    if (floatColours) {
        volumeRender.setFloatColours(*floatColours);
    }
    if (!volumeRender.readMatrix(argv[3])) {
        return 0;
    }
    controls = std::make_unique<ControlState>(volumeRender);

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow("QUOR-LYN");
    printGlVersion();
    if (!loadGlEntryPoints(ContextMaker::Glx)) {
        return 1;
    }
    init();
    // A volume the GL refused is already reported; an empty window would only add a black
    // picture to the line.
    if (!volumeRender.initialized()) {
        return 1;
    }
    glutPositionWindow(10, 10);
    glutReshapeWindow(static_cast<int>(VIEWPORT_WIDTH), static_cast<int>(VIEWPORT_HEIGHT));
    glutReshapeFunc(reshape);
    glutDisplayFunc(drawProxyGeometry);
    glutKeyboardFunc(keyboard);
    // Closing the window ends the process with status 0 from inside the loop.
    glutMainLoop();
    return 0;
}
