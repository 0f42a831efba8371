// GLEW's header must come before any other GL header.
#include "render/quorRender3D.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

#include "dicom/volumePair.h"
#include "gl/glStartup.h"
#include "platform/hugePageMalloc.h"
#include "viewer/controlState.h"
#include "viewer/framePacing.h"
#include "viewer/viewerArguments.h"
#include "viewer/viewerInput.h"

// The one renderer; its constructor makes no graphics call, since no context exists yet.
quorRender3D volumeRender;

namespace {

// Runs before the shared libraries' initialisers (hugePageMalloc.h says why).
[[gnu::used, gnu::section(".preinit_array")]] PreInitialisation restartFirst =
    restartWithHugePageMalloc;

GLuint VIEWPORT_WIDTH = 600;
GLuint VIEWPORT_HEIGHT = 600;

// What the keys and the mouse change; made once the renderer has taken both volumes, where it
// starts.
std::unique_ptr<ControlState> controls;
// Fast frames while the view moves, a full one once it rests.
FramePacing pacing;
bool restTimerSet = false;
std::unique_ptr<ViewerInput> input;

double secondsNow() {
    using Seconds = std::chrono::duration<double>;
    return Seconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void init() {
    volumeRender.initialize(static_cast<int>(VIEWPORT_WIDTH), static_cast<int>(VIEWPORT_HEIGHT));
    // The shader reports are written with C stdio, fully buffered on a pipe: without this they
    // would reach a log only with the first key press.
    std::cout << std::flush;
}

void reshape(int w, int h) {
    volumeRender.resize(w, h);
}

void whenRested(int);

// GLUT timers cannot be cancelled: one at a time waits for the rest, and when it fires early
// for a view that moved on meanwhile it waits again for the time left.
void waitForRest() {
    const std::optional<double> seconds = pacing.secondsToRest(secondsNow());
    if (restTimerSet || !seconds) {
        return;
    }
    restTimerSet = true;
    glutTimerFunc(static_cast<unsigned int>(std::ceil(*seconds * 1000.0)), whenRested, 0);
}

void whenRested(int) {
    restTimerSet = false;
    if (pacing.restReached(secondsNow())) {
        glutPostRedisplay();
    } else {
        waitForRest();
    }
}

void drawProxyGeometry() {
    const FramePacing::Quality quality = pacing.nextFrame();
    if (quality == FramePacing::Quality::Fast) {
        volumeRender.renderFast();
    } else {
        volumeRender.render();
    }
    glutSwapBuffers();
    pacing.frameDrawn(quality);
    waitForRest();
}

// Each input that changes the view asks for one redraw; inputs that come while a frame is
// drawn all change the view before the next one, which shows the latest.
void redrawAfter(bool changed) {
    if (changed) {
        glutPostRedisplay();
        waitForRest();
    }
}

void keyboard(unsigned char key, int, int) {
    redrawAfter(input->keyDown(key, secondsNow()));
}

void keyboardUp(unsigned char key, int, int) {
    input->keyUp(key, secondsNow());
}

// Without a wheel callback freeglut reports each notch of the wheel as a press and a release
// of X's buttons 4 (away from the user) and 5 (towards), GLUT's 3 and 4; the sideways wheel's
// buttons and the others do nothing.
const int kWheelAwayButton = 3;
const int kWheelTowardsButton = 4;

void mouse(int button, int state, int x, int y) {
    if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
        input->buttonDown(x, y);
    } else if (button == GLUT_LEFT_BUTTON) {
        redrawAfter(input->buttonUp());
    } else if (state == GLUT_DOWN &&
               (button == kWheelAwayButton || button == kWheelTowardsButton)) {
        redrawAfter(input->wheelTurned(button == kWheelAwayButton ? 1 : -1, secondsNow()));
    }
}

void motion(int x, int y) {
    redrawAfter(input->pointerMoved(x, y, secondsNow()));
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
    volumeRender.releaseSamplesOnceUploaded();
    if (floatColours) {
        volumeRender.setFloatColours(*floatColours);
    }
    if (!volumeRender.readMatrix(argv[3])) {
        return 0;
    }
    controls = std::make_unique<ControlState>(volumeRender);
    input = std::make_unique<ViewerInput>(*controls, pacing);
    // The other cores equalize the volumes while this thread opens the window.  A fatal error
    // of the toolkit exits without leaving main, so the records stay while the renderer's
    // destructor waits.
    volumeRender.startEqualizing();

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    // The window opens at its place and size: a first frame at the toolkit's default size
    // would only be thrown away by a reshape.
    glutInitWindowPosition(10, 10);
    glutInitWindowSize(static_cast<int>(VIEWPORT_WIDTH), static_cast<int>(VIEWPORT_HEIGHT));
    glutCreateWindow("QUOR-LYN");
    printGlVersion();
    if (!loadGlEntryPoints(ContextMaker::Glx)) {
        volumeRender.awaitEqualizing();
        return 1;
    }
    init();
    // A volume the GL refused is already reported; an empty window would only add a black
    // picture to the line.
    if (!volumeRender.initialized()) {
        return 1;
    }
    glutReshapeFunc(reshape);
    glutDisplayFunc(drawProxyGeometry);
    glutKeyboardFunc(keyboard);
    glutKeyboardUpFunc(keyboardUp);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    // Closing the window ends the process with status 0 from inside the loop.
    glutMainLoop();
    return 0;
}
