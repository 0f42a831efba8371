/*
 * Chooses between a fast and a full-quality next frame. Movement asks for fast frames and leaves a
 * full one owed, until frameDrawn hears that a full one was drawn. The full one is asked for when
 * a drag ends, when a single key is pressed or when the view has rested for kRestSeconds. Times
 * passed as `now` must come from one clock, as they are subtracted from each other.
 */
#include "viewer/framePacing.h"

#include <algorithm>

namespace {

// A timer may fire a little before its time: within this the view counts as resting.
const double kTimerSlackSeconds = 0.001;

} // namespace

void FramePacing::keyPressed(unsigned char key, double now) {
    // A held key arrives as pairs of release and press close together; a lone press gets a full
    // frame at once.
    const bool repeat = m_releasedKey == key && now - m_releasedAt <= kRepeatPairSeconds;
    m_releasedKey.reset();
    if (repeat) {
        startMoving(now);
    } else {
        m_next = Quality::Full;
    }
}

void FramePacing::keyReleased(unsigned char key, double now) {
    m_releasedKey = key;
    m_releasedAt = now;
}

void FramePacing::viewMoved(double now) {
    startMoving(now);
}

bool FramePacing::dragEnded() {
    if (!m_fullOwed) {
        return false;
    }
    m_next = Quality::Full;
    return true;
}

void FramePacing::frameDrawn(Quality quality) {
    if (quality == Quality::Full) {
        m_fullOwed = false;
    }
}

std::optional<double> FramePacing::secondsToRest(double now) const {
    if (!m_fullOwed) {
        return std::nullopt;
    }
    return std::max(0.0, m_lastMove + kRestSeconds - now);
}

bool FramePacing::restReached(double now) {
    const std::optional<double> left = secondsToRest(now);
    // If a full frame is already next, a second request would be needless.
    if (!left || *left > kTimerSlackSeconds || m_next == Quality::Full) {
        return false;
    }
    m_next = Quality::Full;
    return true;
}

void FramePacing::startMoving(double now) {
    m_next = Quality::Fast;
    m_fullOwed = true;
    m_lastMove = now;
}
