#pragma once

#include "render/quorRender3D.h"
#include "viewer/controlState.h"
#include "viewer/framePacing.h"
#include "viewer/viewerInput.h"

// The viewer's window and what its callbacks share: the control state that the keys and the
// mouse change, the frame pacing, and whether a timer waits for the view to rest.  The window
// toolkit (freeglut) calls plain functions; each finds the object of its window in the data
// that freeglut keeps with the window (glutSetWindowData), so that the shell keeps no state
// outside it.
class ViewerWindow {
  public:
    // The size the window opens at.
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 600;

    // The renderer must have taken both volumes (ControlState says why) and must outlive the
    // window's loop.
    explicit ViewerWindow(quorRender3D& renderer);
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    // Opens the window at its place and size, with a double-buffered RGBA context and a depth
    // buffer, current from then on; glutInit takes the toolkit's arguments out of argv.
    void open(int* argc, char** argv);
    // Builds the renderer at the window's size, in its context once GLEW's entry points are
    // loaded; false when the renderer could not build what the frame needs (initialized()).
    bool initializeRenderer();
    // Hands the callbacks to the toolkit and runs its loop.  Closing the window ends the process
    // with status 0 from inside the loop.
    void run();

  private:
    // The callbacks, each for the object of the window it is called for.
    static ViewerWindow& current();
    static void display();
    static void reshape(int width, int height);
    static void keyboard(unsigned char key, int x, int y);
    static void keyboardUp(unsigned char key, int x, int y);
    static void mouse(int button, int state, int x, int y);
    static void motion(int x, int y);
    // A timer belongs to no window: its value names the window that set it.
    static void whenRested(int window);

    void drawFrame();
    void waitForRest();
    void restTimerFired();
    void redrawAfter(bool changed);

    quorRender3D& m_renderer;
    ControlState m_controls;
    // Fast frames while the view moves, a full one once it rests.
    FramePacing m_pacing;
    ViewerInput m_input;
    bool m_restTimerSet = false;
    int m_window = 0;
};
