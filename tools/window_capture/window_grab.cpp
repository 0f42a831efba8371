// Saves the first finished picture of a running viewer's window as PNG, then, with --close,
// closes the window as a window manager would.  The demo uses it where no one can look.
//
//   quorlyn_window_grab <viewer pid> <picture.png> [--close]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "window_capture.h"

namespace {

// The viewer imports, equalizes and uploads both volumes before its window shows anything.
const double kTimeoutSeconds = 300.0;

int fail(const char* message) {
    std::fprintf(stderr, "quorlyn_window_grab: %s\n", message);
    return 1;
}

// A process id as a positive decimal number; 0 when the text is not one.
pid_t processId(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 && value == pid_t(value) ? pid_t(value) : 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool close = argc == 4 && std::strcmp(argv[3], "--close") == 0;
    if (argc != 3 && !close) {
        return fail("usage: quorlyn_window_grab <viewer pid> <picture.png> [--close]");
    }
    const pid_t pid = processId(argv[1]);
    if (pid == 0) {
        return fail((std::string("not a process id: ") + argv[1]).c_str());
    }
    const std::string output = argv[2];

    quorlyn_window::XConnection x;
    if (!x.connected()) {
        return fail("cannot open the X display");
    }
    const auto viewerAlive = [pid](double seconds) {
        return quorlyn_window::sleepFor(seconds) && kill(pid, 0) == 0;
    };
    const unsigned long window =
        quorlyn_window::waitForWindow(x, pid, "QUOR-LYN", kTimeoutSeconds, viewerAlive);
    if (window == 0) {
        return fail("the viewer's window did not appear");
    }
    const auto settled = quorlyn_window::settledAt(pid, 600, 600);
    bool done = false;
    const quorlyn_window::Picture picture = quorlyn_window::waitForPicture(
        x, window,
        [&](const quorlyn_window::Picture& p) {
            return done = settled(p) && quorlyn_window::showsSomething(p);
        },
        kTimeoutSeconds, viewerAlive);
    if (!done) {
        return fail("the viewer drew no picture");
    }
    if (!quorlyn_picture::writePng(output, picture)) {
        return fail(("cannot write " + output).c_str());
    }
    if (close) {
        x.requestClose(window);
    }
    return 0;
}
