#pragma once

#include "viewer/controlState.h"
#include "viewer/framePacing.h"

// What each input of the viewer's window does, without the window toolkit: it changes the
// control state, tells the frame pacing, and says whether the window needs a redraw.  The
// window's callbacks and the interaction benchmark drive the view through it alike.  Times are
// seconds, as FramePacing takes them; positions are window pixels, x to the right, y down.
class ViewerInput {
  public:
    ViewerInput(ControlState& controls, FramePacing& pacing);

    bool keyDown(unsigned char key, double now);
    void keyUp(unsigned char key, double now);
    // The left button went down or came up with the pointer at x, y.
    void buttonDown(int x, int y);
    bool buttonUp();
    // The pointer moved to x, y; it turns the view while the left button is down.
    bool pointerMoved(int x, int y, double now);
    // The wheel turned `notches` notches, away from the user for positive counts.
    bool wheelTurned(int notches, double now);

  private:
    ControlState& m_controls;
    FramePacing& m_pacing;
    // Where the left button went down or the drag last moved to; none while it is up.
    bool m_dragging = false;
    int m_x = 0;
    int m_y = 0;
};
