#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_process.h"
#include "window_capture.h"

namespace quorlyn_e2e {

using quorlyn_window::Picture;

// Seconds a window run may take for one step (the window to appear, a picture to change,
// the process to end): a 600 x 600 frame costs llvmpipe a second or two, and the sanitizer
// build imports and equalizes several times slower.  Generous, since every wait polls for
// its condition and returns as soon as it holds.
constexpr double kStepTimeoutSeconds = 90.0;

using quorlyn_window::alike;

// An X server of the test program's own (Xvfb), made $DISPLAY for the program and the viewers
// it starts.  Other test programs' windows then never cover the viewer's, whose every
// exposure would cost a redraw, nor take the keyboard focus.
class PrivateDisplay : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;

  private:
    pid_t server_ = -1;
};

// The real viewer in its window on $DISPLAY, its console read while it runs.  Keys go
// through xdotool to the focused window; closing is the window manager's WM_DELETE_WINDOW.
class ViewerSession {
  public:
    // Runs the viewer with `arguments` from `workingDir` (the project root by default,
    // where ./shaders/ is), with `extraEnv` ("NAME=value" entries) added to its environment.
    explicit ViewerSession(const std::vector<std::string>& arguments,
                           const std::string& workingDir = QUORLYN_SOURCE_DIR,
                           const std::vector<std::string>& extraEnv = {});

    pid_t pid() const { return process_.pid(); }
    const std::string& out() const { return process_.output().out; }
    const std::string& err() const { return process_.output().err; }

    // Waits for the viewer's "QUOR-LYN" window; false if the process ends or time runs out.
    bool waitForWindow();
    // Waits for the first frame: a finished, non-black 600 x 600 picture (empty on time-out).
    Picture firstPicture();
    // Waits until the viewer has finished drawing and returns what the window shows (empty
    // on time-out).
    Picture settledPicture();
    // Types the keys, all of them handled ones, waits for the line each one prints and then
    // for the frame that follows, and returns it; empty, with the reason in `failure`, when
    // the keys could not be typed, their lines did not all come or no frame finished.
    Picture pictureAfterKeys(const std::vector<std::string>& keys, std::string* failure);
    // The window's pixels as they are now.
    Picture capture();
    // The window's position on the screen.
    bool position(int* x, int* y);

    // Types the keys (xdotool key names: "b", "B", "plus", "minus") into the window.
    bool pressKeys(const std::vector<std::string>& keys);
    // Presses `key` `times` times.
    bool pressKey(const std::string& key, int times = 1);
    // Waits until the console holds `count` "blender: " lines, and returns them.
    std::vector<std::string> waitForBlenderLines(size_t count);
    std::vector<std::string> blenderLines() const;

    // Resizes the window as a user dragging its border would.
    bool resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Closes the window and waits for the process to end.
    const quorlyn_test::ProcessResult& close();
    // Waits for the process to end by itself.
    const quorlyn_test::ProcessResult& finish();

  private:
    // Captures the window until `wanted` holds for a picture and returns that picture, or
    // the last one captured when time runs out.
    Picture waitForPicture(const std::function<bool(const Picture&)>& wanted);
    // Waits while collecting the console; false once the viewer has closed it, that is ended.
    bool collectConsoleFor(double seconds);
    bool runXdotool(const std::vector<std::string>& arguments);

    quorlyn_test::RunningProcess process_;
    quorlyn_window::XConnection x_;
    unsigned long window_ = 0;
    int width_ = 600;
    int height_ = 600;
};

} // namespace quorlyn_e2e
