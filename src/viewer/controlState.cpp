/*
 * Turns key presses, drags and wheel notches into a renderer's view settings. A key changes one of
 * the stored values in changeFor, then pushIntoRenderer sends them on together; a drag sends only
 * the rotation and the wheel only the zoom. The rotation is rebuilt on each change from two
 * sources that add up, the keys' angles and the hand's turn. Each apply method returns false when
 * the event changed nothing to send, so that the caller can skip a redraw.
 */
#include "viewer/controlState.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

const float kAngleStep = 5.0f;
const double kBlendStep = 0.1;
// Four notches of the wheel double the zoom.
const double kNotchesPerDoubling = 4.0;

// Whole notches are counted rather than the zoom multiplied, so no rounding builds up: 0 gives
// exactly 1, 4 gives 2 and -4 gives 0.5.
double zoomOfNotches(int notches) {
    return std::exp2(notches / kNotchesPerDoubling);
}

// The notches that keep the zoom within the renderer's bounds.
int notchesWithinBounds(int notches) {
    // Rounding goes inwards at both ends, so that no whole notch lands outside the bounds: for a
    // highest zoom of 3, log2(3) * 4 is 6.34, and the last notch is 6, a zoom of 2.83.
    const int fewest = int(std::ceil(std::log2(quorRender3D::kMinZoom) * kNotchesPerDoubling));
    const int most = int(std::floor(std::log2(quorRender3D::kMaxZoom) * kNotchesPerDoubling));
    return std::clamp(notches, fewest, most);
}

} // namespace

ControlState::ControlState(quorRender3D& renderer)
    : m_renderer(renderer), m_thresholdCeiling(std::max(renderer.getMaxThreshold(), 0)) {
    // The ceiling is raised to at least 0 first, because std::clamp needs a lower bound that is
    // not above the upper one.
    m_values.threshold = std::clamp(renderer.getStartThreshold(), 0, m_thresholdCeiling);
    m_values.blender = renderer.getBlender();
}

bool ControlState::applyKey(unsigned char key) {
    if (!changeFor(key)) {
        return false;
    }
    pushIntoRenderer();
    return true;
}

bool ControlState::applyDrag(int dx, int dy) {
    if (dx == 0 && dy == 0) {
        return false;
    }
    m_hand.drag(dx, dy);
    m_renderer.setRotationMatrix(rotation());
    return true;
}

bool ControlState::applyWheel(int notches) {
    const int zoomNotches = notchesWithinBounds(m_zoomNotches + notches);
    if (zoomNotches == m_zoomNotches) {
        return false;
    }
    m_zoomNotches = zoomNotches;
    m_renderer.setZoom(zoom());
    return true;
}

float ControlState::zoom() const {
    return float(zoomOfNotches(m_zoomNotches));
}

vmath::Matrix4f ControlState::rotation() const {
    const Values& v = m_values;
    const vmath::Matrix4f keys =
        vmath::Matrix4f::createRotationAroundAxis(v.spin_x, v.spin_y, v.spin_z);
    // The keys' rotation stands on the right and so acts first; the hand then turns the result
    // about the screen's axes.
    return m_hand.turned() ? m_hand.matrix() * keys : keys;
}

bool ControlState::changeFor(unsigned char key) {
    Values& v = m_values;
    switch (std::tolower(key)) {
    case '+':
        ++v.threshold;
        break;
    case '-':
        --v.threshold;
        break;
    case 'w':
        v.spin_x += kAngleStep;
        break;
    case 's':
        v.spin_x -= kAngleStep;
        break;
    case 'q':
        v.spin_y += kAngleStep;
        break;
    case 'e':
        v.spin_y -= kAngleStep;
        break;
    case 'a':
        v.spin_z += kAngleStep;
        break;
    case 'd':
        v.spin_z -= kAngleStep;
        break;
    case 'r':
        v.spin_x = v.spin_y = v.spin_z = 0.0f;
        // Without this the hand's turn would still be multiplied in by rotation(). Zoom,
        // threshold, blend and clip plane stay as they are.
        m_hand.reset();
        break;
    case 'b':
        stepBlender(kBlendStep);
        break;
    case 'n':
        stepBlender(-kBlendStep);
        break;
    case 'o':
        moveLeftClipPlane(1);
        break;
    case 'p':
        moveLeftClipPlane(-1);
        break;
    default:
        return false;
    }
    return true;
}

// The steps are taken in double precision and stored back as float before the clamp, which is
// why five steps down from 0.5 leave a tiny positive remainder.
void ControlState::stepBlender(double step) {
    float& blender = m_values.blender;
    blender = static_cast<float>(static_cast<double>(blender) + step);
    blender = std::clamp(blender, 0.0f, 1.0f);
}

void ControlState::moveLeftClipPlane(int step) {
    int& slice_x = m_values.slice_x;
    slice_x = std::clamp(slice_x + step, 0, m_renderer.getMaxSliceLeft());
}

// Whatever key changed, the renderer receives every value, so that it can never drift from the
// shell's state.
void ControlState::pushIntoRenderer() {
    Values& v = m_values;
    m_renderer.setClipLeftX(static_cast<float>(v.slice_x));
    m_renderer.setRotationMatrix(rotation());
    // Plus and minus step the threshold unchecked, so it is bounded here before it is sent: one
    // step above the ceiling goes back to the ceiling.
    v.threshold = std::clamp(v.threshold, 0, m_thresholdCeiling);
    m_renderer.setThreshold(v.threshold);
    m_renderer.setBlender(v.blender);
}
