/*
 * Locates and reads a window through Xlib, and decides from pictures and /proc together when a
 * program has finished drawing. The waits poll on the caller's thread: look, test, then call the
 * pause, which can end the wait early. waitForPicture hands its captures to a predicate, and
 * settledAt makes one that remembers the previous capture and CPU time between calls. Failed X
 * requests show up as zero, null or an empty picture, so a vanishing window ends no wait by
 * itself.
 */
#include "window_capture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace quorlyn_window {
namespace {

// Returning at all is what counts: Xlib ignores the value, and the request that failed then
// reports it through its own result, which the callers here check.
int countXError(::Display*, XErrorEvent*) {
    return 0;
}

// The channel of a pixel value under `mask`, scaled to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask) {
    // Without this the search for the lowest set bit below would never find one.
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) {
        ++shift;
    }
    // The largest value the channel can hold, so that full intensity maps to 255 at any width.
    // With mask 0xF800 the shift is 11 and top is 31: a field of 31 gives 255, one of 16 gives 16
    // * 255 / 31 = 131.
    const unsigned long top = mask >> shift;
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255UL / top);
}

// The process that created the window, as the X server knows it from the client's socket:
// freeglut sets no _NET_WM_PID without a window manager.  -1 when the server cannot tell.
pid_t creatorPid(::Display* display, Window window) {
    XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(display, 1, &query, &count, &ids) != Success) {
        return -1;
    }
    pid_t pid = -1;
    // XResGetClientPid gives -1 for an entry that holds no process id, so the loop goes on to the
    // first one that does.
    for (long i = 0; i < count && pid < 0; ++i) {
        pid = XResGetClientPid(&ids[i]);
    }
    XResClientIdsDestroy(count, ids);
    return pid;
}

// The title is copied because Xlib owns the memory of the name and wants it back through XFree. A
// window without a name, or one that is gone, gives an empty title.
std::string windowTitle(::Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return "";
    }
    std::string title(name);
    XFree(name);
    return title;
}

// Viewable means that the window and all its ancestors are mapped. A window destroyed in the
// meantime fails the attribute request and counts as not viewable.
bool isViewable(::Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

} // namespace

// An empty first picture is like nothing, so two failed captures in a row never pass for an
// unchanged window.
bool alike(const Picture& a, const Picture& b) {
    return !a.empty() && quorlyn_picture::compare(a, b).within(kAlike);
}

bool showsSomething(const Picture& picture) {
    return !quorlyn_picture::litExtent(picture, kDrawnLevel).empty();
}

// A failed open leaves display_ null, which the methods that use it check first. The error handler
// belongs to the process, not to this connection: it covers other connections too and stays
// installed after this one closes.
XConnection::XConnection() : display_(XOpenDisplay(nullptr)) {
    XSetErrorHandler(countXError);
}

XConnection::~XConnection() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

// Looks only at direct children of the root window, and takes the first match in the server's
// order, which runs from the bottom of the stack to the top.
unsigned long XConnection::findWindow(pid_t pid, const std::string& title) {
    if (display_ == nullptr) {
        return 0;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        // The title is compared first, so the process is asked for only where the title already
        // fits.
        const bool ours =
            windowTitle(display_, children[i]) == title && creatorPid(display_, children[i]) == pid;
        if (ours && isViewable(display_, children[i])) {
            found = children[i];
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

Picture XConnection::capture(unsigned long window) {
    XWindowAttributes attributes;
    if (display_ == nullptr || XGetWindowAttributes(display_, window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return Picture();
    }
    // The size is read anew for each capture, so a resized window is taken whole. If it vanishes
    // or shrinks before the pixels are fetched, the overload returns an empty picture.
    return capture(window, 0, 0, attributes.width, attributes.height);
}

Picture XConnection::capture(unsigned long window, int x, int y, int width, int height) {
    if (display_ == nullptr || width <= 0 || height <= 0) {
        return Picture();
    }
    // A rectangle reaching outside the window makes the server answer with an error. The installed
    // handler lets that pass and the image comes back null.
    XImage* image =
        XGetImage(display_, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return Picture();
    }
    // Filled row by row from the top, three bytes per pixel in the order red, green, blue,
    // whatever the layout of the server's pixels.
    Picture picture(image->width, image->height);
    uint8_t* out = picture.bytes.data();
    for (int row = 0; row < image->height; ++row) {
        for (int column = 0; column < image->width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            *out++ = channel(pixel, image->red_mask);
            *out++ = channel(pixel, image->green_mask);
            *out++ = channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return picture;
}

// Translates the window's own point (0, 0) into root coordinates, which stays right when the
// window is nested inside another. The child is an output the call demands and is not used.
bool XConnection::position(unsigned long window, int* x, int* y) {
    Window child = 0;
    return display_ != nullptr &&
           XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, x, y,
                                 &child) != 0;
}

// True means that the message was sent, not that the window has closed: the program decides what
// to do with it.
bool XConnection::requestClose(unsigned long window) {
    if (display_ == nullptr) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const Status sent = XSendEvent(display_, window, False, NoEventMask, &event);
    // Sends out what Xlib has buffered and waits until the server has handled it, so the message
    // does not linger until some later request.
    XSync(display_, False);
    return sent != 0;
}

namespace {

// Between two captures of a picture that is still being drawn.
const double kCaptureIntervalSeconds = 0.1;

using Clock = std::chrono::steady_clock;

// The steady clock keeps a change of the system time from stretching or cutting a wait. Fractions
// of a millisecond are dropped.
Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

} // namespace

bool sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    return true;
}

// A timeout of zero or less returns 0 without looking once. The result does not tell a timeout
// from a pause that stopped the wait.
unsigned long waitForWindow(XConnection& x, pid_t pid, const std::string& title,
                            double timeoutSeconds, const Pause& pause) {
    const auto deadline = deadlineAfter(timeoutSeconds);
    while (Clock::now() < deadline) {
        const unsigned long window = x.findWindow(pid, title);
        if (window != 0) {
            return window;
        }
        if (!pause(kCaptureIntervalSeconds)) {
            return 0;
        }
    }
    return 0;
}

Picture waitForPicture(XConnection& x, unsigned long window,
                       const std::function<bool(const Picture&)>& wanted, double timeoutSeconds,
                       const Pause& pause) {
    Picture last;
    const auto deadline = deadlineAfter(timeoutSeconds);
    while (Clock::now() < deadline) {
        last = x.capture(window);
        // Failed captures never reach `wanted`, but one can still be the picture returned at the
        // end. A caller that must know whether the condition held has to record it itself, as the
        // window grab does.
        if (!last.empty() && wanted(last)) {
            return last;
        }
        if (!pause(kCaptureIntervalSeconds)) {
            break;
        }
    }
    return last;
}

namespace {

// The fields of /proc/<pid>/stat (or of one thread's) after the command name, which is in
// parentheses and may hold blanks; empty when the file cannot be read.
std::vector<std::string> statFields(const std::string& path) {
    std::ifstream stat(path);
    std::string text;
    std::getline(stat, text);
    // The name may itself hold a closing parenthesis, so the last one ends it: "12 (a) b) S 1"
    // gives the fields S and 1.
    const size_t nameEnd = text.rfind(')');
    std::vector<std::string> fields;
    if (nameEnd == std::string::npos) {
        return fields;
    }
    std::istringstream rest(text.substr(nameEnd + 1));
    std::string field;
    while (rest >> field) {
        fields.push_back(field);
    }
    return fields;
}

// Whether a thread of the process is running or waiting for a CPU: a frame starved of CPU
// time by other work on the machine is still being drawn.
bool anyThreadRunnable(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::vector<std::string> fields = statFields(task.path().string() + "/stat");
        // A thread that ended after it was listed has no readable stat file and is passed over.
        // State R covers both running and waiting for a CPU.
        if (!fields.empty() && fields[0] == "R") {
            return true;
        }
    }
    return false;
}

} // namespace

long cpuTicks(pid_t pid) {
    // After the name: the state, ten more fields, then utime and stime.
    const std::vector<std::string> fields = statFields("/proc/" + std::to_string(pid) + "/stat");
    // fields[0] is the state, the third field of the file, so utime and stime, the 14th and 15th,
    // are at 11 and 12. 250 and 30 ticks give 280.
    if (fields.size() < 13) {
        return -1;
    }
    return std::stol(fields[11]) + std::stol(fields[12]);
}

std::function<bool(const Picture&)> settledAt(pid_t pid, int width, int height,
                                              Clock::time_point* shownSince) {
    struct Watch {
        Picture previous;
        long previousTicks = -1;
        Clock::time_point pictureSince;
        Clock::time_point quietSince;
    };
    // Shared, because std::function may copy the predicate and all copies must go on with the same
    // history. Make a new condition for each wait, or it starts from the old one's pictures and
    // times.
    auto watch = std::make_shared<Watch>();
    return [pid, width, height, shownSince, watch](const Picture& p) {
        const Clock::time_point now = Clock::now();
        const long ticks = cpuTicks(pid);
        const bool samePicture =
            p.width == width && p.height == height && alike(p, watch->previous);
        if (!samePicture) {
            watch->pictureSince = now;
        }
        // Any sign of work restarts the quiet span, while pictureSince moves only when the picture
        // changes. If a new picture comes at 0.0 s, ticks still rise at 0.1 s and all is idle
        // after that, it settles at about 0.5 s and shownSince gets 0.0 s. Unreadable ticks also
        // restart it, since -1 would otherwise equal the previous -1 of an ended process.
        if (!samePicture || ticks < 0 || ticks != watch->previousTicks || anyThreadRunnable(pid)) {
            watch->quietSince = now;
        }
        watch->previous = p;
        watch->previousTicks = ticks;
        const bool settled =
            std::chrono::duration<double>(now - watch->quietSince).count() >= kQuietSeconds;
        // Written only once settled, so until then the caller's variable keeps its value. It must
        // outlive the predicate.
        if (settled && shownSince != nullptr) {
            *shownSince = watch->pictureSince;
        }
        return settled;
    };
}

} // namespace quorlyn_window
