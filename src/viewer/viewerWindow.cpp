// GLEW's header, which the renderer's brings in, must come before any other GL header.
#include "viewer/viewerWindow.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>

namespace {

double secondsNow() {
    using Seconds = std::chrono::duration<double>;
    return Seconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Without a wheel callback freeglut reports each notch of the wheel as a press and a release
// of X's buttons 4 (away from the user) and 5 (towards), GLUT's 3 and 4; the sideways wheel's
// buttons and the others do nothing.
const int kWheelAwayButton = 3;
const int kWheelTowardsButton = 4;

} // namespace

ViewerWindow::ViewerWindow(quorRender3D& renderer)
    : m_renderer(renderer), m_controls(renderer), m_input(m_controls, m_pacing) {}

void ViewerWindow::open(int* argc, char** argv) {
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    // The window opens at its place and size: a first frame at the toolkit's default size
    // would only be thrown away by a reshape.
    glutInitWindowPosition(10, 10);
    glutInitWindowSize(kWidth, kHeight);
    m_window = glutCreateWindow("QUOR-LYN");
    glutSetWindowData(this);
}

bool ViewerWindow::initializeRenderer() {
    m_renderer.initialize(kWidth, kHeight);
    // The shader reports are written with C stdio, fully buffered on a pipe: without this they
    // would reach a log only with the first key press.
    std::cout << std::flush;
    return m_renderer.initialized();
}

void ViewerWindow::run() {
    glutReshapeFunc(reshape);
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    glutKeyboardUpFunc(keyboardUp);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutMainLoop();
}

ViewerWindow& ViewerWindow::current() {
    return *static_cast<ViewerWindow*>(glutGetWindowData());
}

void ViewerWindow::display() {
    current().drawFrame();
}

void ViewerWindow::reshape(int width, int height) {
    current().m_renderer.resize(width, height);
}

// Each input that changes the view asks for one redraw; inputs that come while a frame is
// drawn all change the view before the next one, which shows the latest.
void ViewerWindow::keyboard(unsigned char key, int, int) {
    ViewerWindow& window = current();
    window.redrawAfter(window.m_input.keyDown(key, secondsNow()));
}

void ViewerWindow::keyboardUp(unsigned char key, int, int) {
    current().m_input.keyUp(key, secondsNow());
}

void ViewerWindow::mouse(int button, int state, int x, int y) {
    ViewerWindow& window = current();
    if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
        window.m_input.buttonDown(x, y);
    } else if (button == GLUT_LEFT_BUTTON) {
        window.redrawAfter(window.m_input.buttonUp());
    } else if (state == GLUT_DOWN &&
               (button == kWheelAwayButton || button == kWheelTowardsButton)) {
        const int notches = button == kWheelAwayButton ? 1 : -1;
        window.redrawAfter(window.m_input.wheelTurned(notches, secondsNow()));
    }
}

void ViewerWindow::motion(int x, int y) {
    ViewerWindow& window = current();
    window.redrawAfter(window.m_input.pointerMoved(x, y, secondsNow()));
}

void ViewerWindow::whenRested(int window) {
    glutSetWindow(window);
    current().restTimerFired();
}

void ViewerWindow::drawFrame() {
    const FramePacing::Quality quality = m_pacing.nextFrame();
    if (quality == FramePacing::Quality::Fast) {
        m_renderer.renderFast();
    } else {
        m_renderer.render();
    }
    glutSwapBuffers();
    m_pacing.frameDrawn(quality);
    waitForRest();
}

// GLUT timers cannot be cancelled: one at a time waits for the rest, and when it fires early
// for a view that moved on meanwhile it waits again for the time left.
void ViewerWindow::waitForRest() {
    const std::optional<double> seconds = m_pacing.secondsToRest(secondsNow());
    if (m_restTimerSet || !seconds) {
        return;
    }
    m_restTimerSet = true;
    glutTimerFunc(static_cast<unsigned int>(std::ceil(*seconds * 1000.0)), whenRested, m_window);
}

void ViewerWindow::restTimerFired() {
    m_restTimerSet = false;
    if (m_pacing.restReached(secondsNow())) {
        glutPostRedisplay();
    } else {
        waitForRest();
    }
}

void ViewerWindow::redrawAfter(bool changed) {
    if (changed) {
        glutPostRedisplay();
        waitForRest();
    }
}
