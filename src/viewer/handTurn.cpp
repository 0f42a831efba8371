#include "viewer/handTurn.h"

#include <cstdlib>

namespace {

// The rotation matrices turn a point about +x and +y by the negative of their angle, as the
// keys use them: so a drag to the right (the front of the volume follows the hand to the right)
// and a drag down (the front moves down) take negative angles.
template <class T> vmath::Matrix4<T> turnAboutScreenAxis(bool vertical, int pixels) {
    const T degrees = -T(HandTurn::kDegreesPerPixel) * T(pixels);
    return vertical ? vmath::Matrix4<T>::createRotationAroundAxis(0, degrees, 0)
                    : vmath::Matrix4<T>::createRotationAroundAxis(degrees, 0, 0);
}

vmath::Matrix4f narrowed(const vmath::Matrix4<double>& m) {
    vmath::Matrix4f narrow;
    for (int i = 0; i < 16; ++i) {
        narrow.data[i] = float(m.data[i]);
    }
    return narrow;
}

} // namespace

template <class T> vmath::Matrix4<T> HandTurn::runMatrix() const {
    if (m_runAxis == Axis::None) {
        return vmath::Matrix4<T>();
    }
    return turnAboutScreenAxis<T>(m_runAxis == Axis::Vertical, m_runPixels);
}

// Horizontal motion first: a diagonal step turns about the vertical axis, then about the
// horizontal one.
void HandTurn::drag(int dx, int dy) {
    turnAbout(Axis::Vertical, dx);
    turnAbout(Axis::Horizontal, dy);
}

void HandTurn::reset() {
    *this = HandTurn();
}

bool HandTurn::turned() const {
    return m_foldedAny || m_runAxis != Axis::None;
}

vmath::Matrix4f HandTurn::matrix() const {
    if (!m_foldedAny) {
        return runMatrix<float>();
    }
    return narrowed(runMatrix<double>() * m_folded);
}

void HandTurn::turnAbout(Axis axis, int pixels) {
    if (pixels == 0) {
        return;
    }
    // A run that long would soon lose whole pixels in its float angle.
    const int kLongestRun = 1 << 20;
    if (m_runAxis != axis || std::abs(m_runPixels) > kLongestRun) {
        foldRun();
        m_runAxis = axis;
    }
    m_runPixels += pixels;
}

void HandTurn::foldRun() {
    if (m_runAxis == Axis::None) {
        return;
    }
    m_folded = runMatrix<double>() * m_folded;
    m_foldedAny = true;
    m_runAxis = Axis::None;
    m_runPixels = 0;
}
