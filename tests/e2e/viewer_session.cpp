/*
 * Drives the real viewer as a child process inside a private X server and gives tests its pictures
 * and console text. PrivateDisplay has to set $DISPLAY before a session starts, and
 * waitForWindow() has to succeed before pictures, keys or a resize, because those act on the
 * window id it stores. The waits for the window and for pictures pass collectConsoleFor() as their
 * pause, so the console goes on being read and an ended viewer cuts the wait short. Keys and
 * resizes go through separate xdotool runs, whose effect is then seen in the console lines or in a
 * settled picture.
 */
#include "viewer_session.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorlyn_e2e {
namespace {

using quorlyn_test::ProcessOptions;
using quorlyn_test::ProcessResult;

const char* const kXdotool = "/usr/bin/xdotool";
const char* const kXvfb = "/usr/bin/Xvfb";
const char* const kBlenderLine = "blender: ";

std::vector<std::string> commandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {QUORLYN_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

ProcessOptions windowRunOptions(const std::string& workingDir,
                                const std::vector<std::string>& extraEnv) {
    ProcessOptions options;
    options.workingDir = workingDir;
    // At exit freeglut closes the display, which unloads the GL driver before LeakSanitizer
    // reports: the driver's own allocations would then come from an unknown module that no
    // suppression can name.  Window runs go without leak detection; the console-only runs
    // (cli_test) keep it.
    options.extraEnv = {"ASAN_OPTIONS=abort_on_error=0:detect_leaks=0"};
    options.extraEnv.insert(options.extraEnv.end(), extraEnv.begin(), extraEnv.end());
    return options;
}

// A failed set-up would only mark the tests skipped, which CTest counts as no failure: the
// program ends instead.
[[noreturn]] void giveUp(const char* reason) {
    std::fprintf(stderr, "window test set-up failed: %s\n", reason);
    std::exit(1);
}

// The display number that Xvfb writes once it accepts connections; empty if it does not
// within the time.
std::string readDisplayNumber(int fd) {
    std::string number;
    pollfd ready = {fd, POLLIN, 0};
    char c = 0;
    // The 30 seconds apply to each byte, not to the whole number. A closed pipe ends the loop too,
    // since read() then returns 0. The bytes "9", "9" and a newline give "99", which SetUp() turns
    // into ":99".
    while (poll(&ready, 1, 30000) == 1 && read(fd, &c, 1) == 1 && c != '\n') {
        number += c;
    }
    return number;
}

} // namespace

void PrivateDisplay::SetUp() {
    int channel[2];
    if (pipe(channel) != 0) {
        giveUp("no pipe for Xvfb");
    }
    server_ = fork();
    if (server_ == 0) {
        // The child keeps only the write end, which stays open across execl() so that Xvfb can
        // write to it by number.
        close(channel[0]);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        const std::string fd = std::to_string(channel[1]);
        // -noreset: the server would otherwise reset whenever its last client leaves.
        execl(kXvfb, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
              "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only if execl() failed. _exit() leaves out the exit handlers and stdio buffers
        // that the child copied from the test program.
        _exit(127);
    }
    // The parent's copy of the write end has to go before the read: otherwise an Xvfb that ends
    // early would not show as end of file, and the wait would last its full 30 seconds.
    close(channel[1]);
    const std::string number = server_ > 0 ? readDisplayNumber(channel[0]) : "";
    close(channel[0]);
    if (number.empty()) {
        giveUp("Xvfb did not start");
    }
    // Processes started from here on inherit the variable, so the environment has to be set up
    // before any viewer starts.
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

void PrivateDisplay::TearDown() {
    if (server_ > 0) {
        kill(server_, SIGTERM);
        // Reaps the server, so that it is gone and leaves no zombie when the tests end.
        waitpid(server_, nullptr, 0);
    }
}

ViewerSession::ViewerSession(const std::vector<std::string>& arguments,
                             const std::string& workingDir,
                             const std::vector<std::string>& extraEnv)
    : process_(commandLine(arguments), windowRunOptions(workingDir, extraEnv)) {}

bool ViewerSession::collectConsoleFor(double seconds) {
    // The condition never holds, so this reads for the whole time given unless the output ends
    // first.
    process_.readUntil([](const ProcessResult&) { return false; }, seconds);
    return process_.outputOpen();
}

bool ViewerSession::waitForWindow() {
    window_ = quorlyn_window::waitForWindow(x_, process_.pid(), "QUOR-LYN", kStepTimeoutSeconds,
                                            [this](double s) { return collectConsoleFor(s); });
    // Zero stands for no window, as in the field's initial value.
    return window_ != 0;
}

Picture ViewerSession::waitForPicture(const std::function<bool(const Picture&)>& wanted) {
    return quorlyn_window::waitForPicture(x_, window_, wanted, kStepTimeoutSeconds,
                                          [this](double s) { return collectConsoleFor(s); });
}

Picture ViewerSession::firstPicture() {
    const auto settled = quorlyn_window::settledAt(process_.pid(), 600, 600);
    bool done = false;
    const Picture picture = waitForPicture(
        [&](const Picture& p) { return done = settled(p) && quorlyn_window::showsSomething(p); });
    return done ? picture : Picture();
}

Picture ViewerSession::settledPicture() {
    // Uses the size last asked for through resize(), so a frame still drawn at the old size does
    // not count as settled.
    const auto settled = quorlyn_window::settledAt(process_.pid(), width_, height_);
    bool done = false;
    const Picture picture = waitForPicture([&](const Picture& p) { return done = settled(p); });
    return done ? picture : Picture();
}

Picture ViewerSession::pictureAfterKeys(const std::vector<std::string>& keys,
                                        std::string* failure) {
    // The target is counted before typing, as the lines may arrive while xdotool still runs. With
    // 3 lines already there and 2 keys, it is 5.
    const size_t lines = blenderLines().size() + keys.size();
    if (!pressKeys(keys)) {
        *failure = "xdotool failed";
        return Picture();
    }
    const size_t arrived = waitForBlenderLines(lines).size();
    // Extra lines fail as well as missing ones: each key has to print exactly one.
    if (arrived != lines) {
        *failure =
            std::to_string(arrived) + " \"blender: \" lines instead of " + std::to_string(lines);
        return Picture();
    }
    // Taken only after the lines have come, which show that the viewer has handled the keys; an
    // earlier picture could be the settled one from before them.
    const Picture picture = settledPicture();
    if (picture.empty()) {
        *failure = "no finished frame after the keys";
    }
    return picture;
}

Picture ViewerSession::capture() {
    return x_.capture(window_);
}

bool ViewerSession::position(int* x, int* y) {
    return x_.position(window_, x, y);
}

bool ViewerSession::runXdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kXdotool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.timeoutSeconds = kStepTimeoutSeconds;
    return quorlyn_test::runProcess(argv, options).exitStatus == 0;
}

bool ViewerSession::pressKeys(const std::vector<std::string>& keys) {
    // Without a window manager nothing gives the window the keyboard focus; XTEST key events
    // go to the focused window, so it is focused before every batch.
    std::vector<std::string> arguments = {"windowfocus", "--sync",  std::to_string(window_),
                                          "key",         "--delay", "10"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return runXdotool(arguments);
}

bool ViewerSession::pressKey(const std::string& key, int times) {
    // `times` must not be negative, since the cast would turn it into a huge count.
    return pressKeys(std::vector<std::string>(size_t(times), key));
}

std::vector<std::string> ViewerSession::blenderLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : quorlyn_test::splitLines(out())) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        if (line.rfind(kBlenderLine, 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> ViewerSession::waitForBlenderLines(size_t count) {
    // The condition recounts the lines on each check. On time-out the lines that did come are
    // returned, so callers have to compare the count.
    process_.readUntil([&](const ProcessResult&) { return blenderLines().size() >= count; },
                       kStepTimeoutSeconds);
    return blenderLines();
}

bool ViewerSession::resize(int width, int height) {
    // Stored first, for the next settledPicture() to wait for; this call itself does not wait for
    // the redraw.
    width_ = width;
    height_ = height;
    return runXdotool(
        {"windowsize", std::to_string(window_), std::to_string(width), std::to_string(height)});
}

const ProcessResult& ViewerSession::close() {
    x_.requestClose(window_);
    return finish();
}

const ProcessResult& ViewerSession::finish() {
    return process_.finish(kStepTimeoutSeconds);
}

} // namespace quorlyn_e2e
