#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <sys/types.h>

#include "picture/picture.h"

// Xlib's connection type, declared here so that users of this header need not include Xlib,
// whose macros (None, Status, Bool) clash with ordinary code.
struct _XDisplay;

// Finds a program's top-level window on an X display, reads its pixels back and closes it as
// a window manager would.  For the window grab of the demo, the end-to-end tests and the
// first-frame benchmark; depends on nothing but Xlib and the picture module.
namespace quorlyn_window {

using quorlyn_picture::Picture;

// Pictures of the same state, drawn again, are equal bit for bit on llvmpipe; the allowance
// only keeps a driver that dithers from failing the comparisons.
constexpr quorlyn_picture::Tolerance kAlike{2, 0.05};
bool alike(const Picture& a, const Picture& b);

// Whether the window shows anything yet: a pixel brighter than the few levels that a dithering
// driver may leave on black.
constexpr int kDrawnLevel = 8;
bool showsSomething(const Picture& picture);

// One connection to the X server of $DISPLAY.  X errors (a window that vanished between two
// requests) are counted instead of ending the process, as Xlib's default handler would.
class XConnection {
  public:
    XConnection();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool connected() const { return display_ != nullptr; }

    // A viewable top-level window that the process `pid` created, with this title; 0 when
    // there is none.
    unsigned long findWindow(pid_t pid, const std::string& title);
    // The window's pixels as they are on screen; empty when it cannot be read.
    Picture capture(unsigned long window);
    // The pixels of a rectangle of the window; empty when it does not lie inside it.
    Picture capture(unsigned long window, int x, int y, int width, int height);
    // The window's top-left corner on the screen.
    bool position(unsigned long window, int* x, int* y);
    // Asks the window to close, as a window manager does when the user closes it: a
    // WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
    bool requestClose(unsigned long window);

  private:
    ::_XDisplay* display_ = nullptr;
};

// Waits between two captures, doing whatever the caller needs meanwhile (reading a child's
// output); false to stop waiting.
using Pause = std::function<bool(double seconds)>;
bool sleepFor(double seconds);

// Polls for the window of `pid` titled `title`; 0 when none came in time.
unsigned long waitForWindow(XConnection& x, pid_t pid, const std::string& title,
                            double timeoutSeconds, const Pause& pause = sleepFor);

// Captures the window until `wanted` holds for a picture and returns it, or the last picture
// captured when time runs out or `pause` stops the wait (`wanted` then fails for it).
Picture waitForPicture(XConnection& x, unsigned long window,
                       const std::function<bool(const Picture&)>& wanted, double timeoutSeconds,
                       const Pause& pause = sleepFor);

// CPU time that the process `pid` has used, all its threads together, in clock ticks; -1
// when it cannot be read (the process has ended).
long cpuTicks(pid_t pid);

// A condition for waitForPicture: the window of the process `pid` has the given size, and for
// kQuietSeconds its picture stayed the same, the process used no CPU time and no thread of it
// was running or waiting to run.  The idle process is what tells a finished frame: the renderer
// works on the CPU (Mesa's llvmpipe) and the process only goes idle once no frame is being drawn
// or waiting to be, while an earlier frame stays on screen, unchanged, for the second or two that
// the next one takes.  The span covers the viewer's pause, idle, between the last fast frame of
// a motion and its full frame.  `shownSince`, when given, receives the time of the first capture
// that showed the settled picture.
constexpr double kQuietSeconds = 0.4;
std::function<bool(const Picture&)>
settledAt(pid_t pid, int width, int height,
          std::chrono::steady_clock::time_point* shownSince = nullptr);

} // namespace quorlyn_window
