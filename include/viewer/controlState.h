#pragma once

#include "render/quorRender3D.h"
#include "viewer/handTurn.h"

// What the viewer's keys and mouse change (the rotation, the noise threshold, the blending
// factor and the position of the left clipping plane) and the rules by which each of them
// changes it.  It starts where the renderer starts, so that the first input continues from the
// picture on screen.
//
// The wheel zooms; "r" leaves the zoom as it is.
//
// The rotation has two parts: the keys' angles about x, y and z, and on their left the turns
// of the hand (HandTurn), made about the screen's axes.  "r" undoes both.  Without a turn of
// the hand the rotation is exactly the keys' one, as it always was.
class ControlState {
  public:
    struct Values {
        float spin_x = 0.0f; // degrees about x, y and z; never wrapped
        float spin_y = 0.0f;
        float spin_z = 0.0f;
        int threshold = 0; // a sample value of the reference volume
        float blender = 0.0f;
        int slice_x = 0; // samples along the reference volume's x axis
    };

    // The renderer must have taken both volumes (setAcquisition): the threshold's start and
    // ceiling, and the clipping plane's range, come from the reference volume.
    explicit ControlState(quorRender3D& renderer);

    // Changes the value of one key of the table (either case) and pushes every value into the
    // renderer, which prints the blending factor; false, with nothing changed or pushed, for
    // any other key.
    bool applyKey(unsigned char key);
    // Turns the view by a drag of the mouse of dx pixels to the right and dy down and pushes
    // the rotation into the renderer, printing nothing; false, with nothing pushed, for a drag
    // of no motion.
    bool applyDrag(int dx, int dy);
    // Zooms the view about the window's centre by `notches` of the wheel, in for positive
    // counts, within the renderer's bounds, and pushes the zoom into the renderer, printing
    // nothing; false, with nothing pushed, when the zoom stays where it is (at a bound).
    bool applyWheel(int notches);

    const Values& values() const { return m_values; }
    vmath::Matrix4f rotation() const;
    float zoom() const;

  private:
    bool changeFor(unsigned char key);
    void stepBlender(double step);
    void moveLeftClipPlane(int step);
    void pushIntoRenderer();

    quorRender3D& m_renderer;
    // Past the reference volume's largest value "+" could change nothing on screen, and each
    // press past it would have to be taken back by a "-" before the picture changed again.
    int m_thresholdCeiling;
    Values m_values;
    HandTurn m_hand;
    // Notches of the wheel from the start, in for positive counts: counting them, rather than
    // multiplying a factor, brings the zoom back to exactly 1 when the wheel comes back.
    int m_zoomNotches = 0;
};
