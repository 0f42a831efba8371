#pragma once

#include <optional>

// Which kind of frame the viewer draws, and when.  While the view moves (a key held down and
// repeating, a drag, a turning wheel) every frame is a fast one, of reduced quality, so that the
// picture keeps up with the hand; once the input has paused for kRestSeconds, one frame of full
// quality shows where the view came to rest.  A single key press, or the end of a drag, is shown
// in full quality at once.
//
// Frames are never queued: the caller moves the view at every input and asks for one redraw,
// and whatever frame it draws shows the latest view.  The times are seconds on any clock that
// only runs forward; nothing here knows the window toolkit, so that tests and benchmarks drive
// it with times of their own.
class FramePacing {
  public:
    enum class Quality { Full, Fast };

    // How long the input must pause before the full frame is drawn.
    static constexpr double kRestSeconds = 0.2;
    // An X server repeats a held key as a release and a press sent together; a press that
    // follows the release of the same key this closely is a repeat, not a new press.  No hand
    // releases and presses a key again within it.
    static constexpr double kRepeatPairSeconds = 0.02;

    // A key of the table changed the view.
    void keyPressed(unsigned char key, double now);
    // Any key came up.
    void keyReleased(unsigned char key, double now);
    // A drag or the wheel moved the view.
    void viewMoved(double now);
    // The drag's button came up: true when a full frame is now due (a redraw is needed).
    bool dragEnded();

    // The quality of the next frame, and the news that one was drawn.
    Quality nextFrame() const { return m_next; }
    void frameDrawn(Quality quality);

    // Seconds from now until the view counts as resting, while a full frame is still owed;
    // nothing when none is.
    std::optional<double> secondsToRest(double now) const;
    // For a timer that fired: true when the view now rests and its full frame is due (a redraw
    // is needed).
    bool restReached(double now);

  private:
    void startMoving(double now);

    Quality m_next = Quality::Full;
    // A fast frame is on screen, or about to be, and no full frame has followed it yet.
    bool m_fullOwed = false;
    double m_lastMove = 0.0;
    // The last key that came up, and when; none once a press has followed it.
    std::optional<unsigned char> m_releasedKey;
    double m_releasedAt = 0.0;
};
