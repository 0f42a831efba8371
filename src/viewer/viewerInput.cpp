/*
 * Routes window events to the control state and tells the frame pacing about those that changed
 * the view. The methods that return bool say whether a redraw is due, and an event the controls
 * refuse leaves the pacing untouched.
 */
#include "viewer/viewerInput.h"

ViewerInput::ViewerInput(ControlState& controls, FramePacing& pacing)
    : m_controls(controls), m_pacing(pacing) {}

bool ViewerInput::keyDown(unsigned char key, double now) {
    if (!m_controls.applyKey(key)) {
        return false;
    }
    m_pacing.keyPressed(key, now);
    return true;
}

void ViewerInput::keyUp(unsigned char key, double now) {
    m_pacing.keyReleased(key, now);
}

void ViewerInput::buttonDown(int x, int y) {
    m_dragging = true;
    m_x = x;
    m_y = y;
}

bool ViewerInput::buttonUp() {
    m_dragging = false;
    // A full frame is due only if fast ones were drawn last.
    return m_pacing.dragEnded();
}

bool ViewerInput::pointerMoved(int x, int y, double now) {
    if (!m_dragging) {
        return false;
    }
    const int dx = x - m_x;
    const int dy = y - m_y;
    // Stored before the drag is applied, so each step counts from the last position: x going 100,
    // 103, 105 gives 3, then 2.
    m_x = x;
    m_y = y;
    if (!m_controls.applyDrag(dx, dy)) {
        return false;
    }
    m_pacing.viewMoved(now);
    return true;
}

// Notches come one by one as the wheel spins: the view moves as it does under a drag.
bool ViewerInput::wheelTurned(int notches, double now) {
    if (!m_controls.applyWheel(notches)) {
        return false;
    }
    m_pacing.viewMoved(now);
    return true;
}
