#pragma once

#include "quorRender3D.h"

// What the viewer's keys change (the rotation angles, the noise threshold, the blending factor
// and the position of the left clipping plane) and the rules by which each key changes it.  It
// starts where the renderer starts, so that the first key press continues from the picture on
// screen.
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

    const Values& values() const { return m_values; }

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
};
