// Saves the first finished picture of a running viewer's window as PNG, then, with --close,
// closes the window as a window manager would.  The demo uses it where no one can look.
//
//   quorlyn_snapshot <viewer pid> <picture.png> [--close]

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
    std::fprintf(stderr, "quorlyn_snapshot: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return fail("usage: quorlyn_snapshot <viewer pid> <picture.png> [--close]");
    }
    const pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
    const std::string output = argv[2];
    const bool close = argc > 3 && std::strcmp(argv[3], "--close") == 0;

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
            return done = settled(p) && !quorlyn_window::litBounds(p).empty();
        },
        kTimeoutSeconds, viewerAlive);
    if (!done) {
        return fail("the viewer drew no picture");
    }
    if (!quorlyn_window::writePng(output, picture)) {
        return fail(("cannot write " + output).c_str());
    }
    if (close) {
        x.requestClose(window);
    }
    return 0;
}
