#pragma once

#include "base/vmath.h"

// The turns that dragging with the mouse gives the view: horizontal motion about the screen's
// vertical axis, vertical motion about its horizontal axis, half a degree per pixel.  Each turn
// composes on the left of the rotation so far, so the volume follows the hand whatever its
// orientation.
//
// Motion along one axis adds up as one angle, turned into a matrix exactly as the keys' angles
// are: a straight horizontal drag from the start view gives the very rotation of the keys for
// the same angle, bit for bit.  Only when the motion changes axis is that angle folded into the
// turns before it.
class HandTurn {
  public:
    static constexpr float kDegreesPerPixel = 0.5f;

    // A drag of dx pixels to the right and dy pixels down.
    void drag(int dx, int dy);
    // Back to no turn at all.
    void reset();
    bool turned() const;
    // The whole turn, to be applied on the left of the keys' rotation.
    vmath::Matrix4f matrix() const;

  private:
    enum class Axis { None, Vertical, Horizontal };

    void turnAbout(Axis axis, int pixels);
    void foldRun();
    // In float exactly as the keys' rotation is made; in double to be folded.
    template <class T> vmath::Matrix4<T> runMatrix() const;

    // The runs before the present one, composed in double precision so that thousands of
    // small turns add no visible error.
    vmath::Matrix4<double> m_folded;
    bool m_foldedAny = false;
    // The present run: pixels of motion along one axis.
    Axis m_runAxis = Axis::None;
    int m_runPixels = 0;
};
