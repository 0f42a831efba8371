// Replays a two-second rotation on the viewer's renderer, control state and frame pacing, run
// as the window's event loop runs them (inputs, then timers, then the frame), and times every
// frame: once as a key held down, repeated at the X server's rate, and once as a drag of the
// mouse.  For the 256^3 and 512 x 512 x 200 dense pairs at 600 x 600 it reports the frames drawn
// during the motion (their median and 95th percentile) and the time from the last input to the
// finished full-quality frame.
//
// Run from the project root, where ./shaders/ lies, with an X display:
//   scripts/with-xvfb.sh build/release/bench/interaction_bench [--only CASE] [--save DIR]
// --only runs the pairs whose name ("256x256x256") contains CASE; --save writes the last fast
// frame and the final full frame of every replay as PNG files into DIR.

#include "bench_helpers.h"
#include "picture/glReadback.h"
#include "picture/picture.h"
#include "viewer/controlState.h"
#include "viewer/framePacing.h"
#include "viewer/viewerInput.h"
#include "volume_pairs.h"

#include <GL/glew.h>

#include <GL/freeglut.h>
#include <X11/XKBlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using quorlyn_bench::Clock;
using quorlyn_bench::Dims;
using Quality = FramePacing::Quality;

const int kWindow = 600;
const double kMotionSeconds = 2.0;
// A mouse reports its motion about 60 times a second; 2 pixels each turn the volume by one
// degree, 120 degrees in the two seconds.
const double kPointerInterval = 1.0 / 60.0;
const int kPixelsPerMotion = 2;

struct RepeatRate {
    double delay;
    double interval;
};

// The X server's key repeat; its usual default when it cannot be asked.
RepeatRate serverRepeatRate() {
    RepeatRate rate{0.66, 0.04};
    Display* display = XOpenDisplay(nullptr);
    unsigned int delay = 0;
    unsigned int interval = 0;
    if (display != nullptr && XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval) &&
        interval > 0) {
        rate = {delay / 1000.0, interval / 1000.0};
    }
    if (display != nullptr) {
        XCloseDisplay(display);
    }
    return rate;
}

// One input of the replay, in seconds from its start.
struct Input {
    enum Kind { KeyDown, KeyUp, ButtonDown, Motion, ButtonUp };
    double at;
    Kind kind;
    int x = 0; // the pointer's position for the mouse's inputs
};

// "q" held down: the press, then the server's repeats (a release and a press together), and the
// release at the end.
std::vector<Input> heldKey(const RepeatRate& rate) {
    std::vector<Input> inputs = {{0.0, Input::KeyDown}};
    for (double t = rate.delay; t < kMotionSeconds; t += rate.interval) {
        inputs.push_back({t, Input::KeyUp});
        inputs.push_back({t, Input::KeyDown});
    }
    inputs.push_back({kMotionSeconds, Input::KeyUp});
    return inputs;
}

std::vector<Input> horizontalDrag() {
    std::vector<Input> inputs = {{0.0, Input::ButtonDown, 100}};
    int x = 100;
    for (double t = kPointerInterval; t < kMotionSeconds; t += kPointerInterval) {
        x += kPixelsPerMotion;
        inputs.push_back({t, Input::Motion, x});
    }
    inputs.push_back({kMotionSeconds, Input::ButtonUp, x});
    return inputs;
}

struct Frame {
    double start;
    double end;
    double processorMs; // every thread of the process, the rasterizer's too
    Quality quality;
};

double processorMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The window's event loop over a replay: each turn delivers the inputs that are due, fires the
// rest timer when it is due, then draws one frame if one was asked for, as freeglut's loop
// does; it sleeps while nothing is due.  The key is "q", which prints its line on standard
// output (sent elsewhere by the caller).
class Replay {
  public:
    Replay(quorRender3D& renderer, ControlState& controls)
        : m_renderer(renderer), m_input(controls, m_pacing) {}

    std::vector<Frame> run(const std::vector<Input>& inputs) {
        const Clock::time_point start = Clock::now();
        size_t next = 0;
        while (next < inputs.size() || m_redraw || m_timerSet) {
            const double now = secondsSince(start);
            for (; next < inputs.size() && inputs[next].at <= now; ++next) {
                deliver(inputs[next], now);
            }
            if (m_timerSet && now >= m_timerDue) {
                m_timerSet = false;
                m_redraw = m_pacing.restReached(now) || m_redraw;
                waitForRest(now);
            }
            if (m_redraw) {
                draw(start);
                continue;
            }
            const double nextInput = next < inputs.size() ? inputs[next].at : 1e9;
            const double wake = std::min(nextInput, m_timerSet ? m_timerDue : 1e9);
            if (wake < 1e9) {
                std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(wake)));
            }
        }
        return m_frames;
    }

  private:
    void deliver(const Input& input, double now) {
        bool changed = false;
        switch (input.kind) {
        case Input::KeyDown:
            changed = m_input.keyDown('q', now);
            break;
        case Input::KeyUp:
            m_input.keyUp('q', now);
            break;
        case Input::ButtonDown:
            m_input.buttonDown(input.x, 300);
            break;
        case Input::Motion:
            changed = m_input.pointerMoved(input.x, 300, now);
            break;
        case Input::ButtonUp:
            changed = m_input.buttonUp();
            break;
        }
        m_redraw = m_redraw || changed;
        waitForRest(now);
    }

    // As the viewer's timer: one at a time, set for the time left until the view rests,
    // rounded up to whole milliseconds.
    void waitForRest(double now) {
        const std::optional<double> seconds = m_pacing.secondsToRest(now);
        if (!m_timerSet && seconds) {
            m_timerSet = true;
            m_timerDue = now + std::ceil(*seconds * 1000.0) / 1000.0;
        }
    }

    void draw(Clock::time_point start) {
        const Quality quality = m_pacing.nextFrame();
        const double begin = secondsSince(start);
        const double processorBegin = processorMilliseconds();
        if (quality == Quality::Fast) {
            m_renderer.renderFast();
        } else {
            m_renderer.render();
        }
        glutSwapBuffers();
        glFinish();
        const double end = secondsSince(start);
        m_pacing.frameDrawn(quality);
        m_frames.push_back({begin, end, processorMilliseconds() - processorBegin, quality});
        m_redraw = false;
        waitForRest(end);
    }

    quorRender3D& m_renderer;
    FramePacing m_pacing;
    ViewerInput m_input;
    bool m_redraw = false;
    bool m_timerSet = false;
    double m_timerDue = 0.0;
    std::vector<Frame> m_frames;
};

// The value below which `share` of the values lie (nearest rank).
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(share * double(values.size())));
    return values[std::clamp(rank, size_t(1), values.size()) - 1];
}

struct Outcome {
    int fast = 0;
    int full = 0;
    double median = 0.0;
    double p95 = 0.0;
    double worst = 0.0;
    double processorMedian = 0.0;
    double toFullFrame = -1.0; // ms from the last input to the end of the last full frame
};

Outcome summary(const std::vector<Frame>& frames, double lastInput) {
    Outcome o;
    std::vector<double> during;
    std::vector<double> processor;
    for (const Frame& f : frames) {
        if (f.start < lastInput) {
            during.push_back(1000.0 * (f.end - f.start));
            processor.push_back(f.processorMs);
            (f.quality == Quality::Fast ? o.fast : o.full) += 1;
        }
    }
    if (!during.empty()) {
        o.median = quorlyn_bench::median(during);
        o.p95 = percentile(during, 0.95);
        o.worst = *std::max_element(during.begin(), during.end());
        o.processorMedian = quorlyn_bench::median(processor);
    }
    if (!frames.empty() && frames.back().quality == Quality::Full) {
        o.toFullFrame = 1000.0 * (frames.back().end - lastInput);
    }
    return o;
}

struct Options {
    std::string only;
    std::string saveDir;
};

void save(const std::string& path) {
    if (!quorlyn_picture::writePng(path, quorlyn_picture::readBackBuffer(kWindow, kWindow))) {
        std::fprintf(stderr, "interaction_bench: cannot write %s\n", path.c_str());
    }
}

void runPair(const char* name, const Dims& dims, const RepeatRate& rate,
             const std::string& matrixFile, const Options& options) {
    std::vector<uint16_t> reference = quorlyn_bench::denseVolume(dims, 1);
    std::vector<uint16_t> floating = quorlyn_bench::denseVolume(dims, 2);
    VolumeRecord refRecord = quorlyn_bench::recordOf(reference, dims);
    VolumeRecord floatRecord = quorlyn_bench::recordOf(floating, dims);
    quorRender3D renderer;
    renderer.setAcquisition(&refRecord, &floatRecord);
    quorlyn_bench::quietly([&] {
        renderer.readMatrix(matrixFile.c_str());
        renderer.initialize(kWindow, kWindow);
    });
    renderer.resize(kWindow, kWindow);
    // The driver compiles the program for its first draw of each kind: not part of a replay.
    renderer.render();
    renderer.renderFast();
    glFinish();

    const struct {
        const char* input;
        std::vector<Input> inputs;
    } replays[] = {{"held key", heldKey(rate)}, {"drag", horizontalDrag()}};
    for (const auto& replay : replays) {
        ControlState controls(renderer);
        std::vector<Frame> frames;
        quorlyn_bench::quietly([&] { frames = Replay(renderer, controls).run(replay.inputs); });
        const Outcome o = summary(frames, replay.inputs.back().at);
        std::printf("%-12s %-9s %5d %5d %8.0f %8.0f %8.0f %10.0f %12.0f\n", name, replay.input,
                    o.fast, o.full, o.median, o.p95, o.worst, o.processorMedian, o.toFullFrame);
        std::fflush(stdout);
        if (!options.saveDir.empty()) {
            const std::string stem =
                options.saveDir + "/" + name + "_" +
                (replay.inputs.front().kind == Input::KeyDown ? "key" : "drag");
            save(stem + "_full.png");
            renderer.renderFast();
            save(stem + "_fast.png");
        }
    }
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--only" && i + 1 < argc) {
            options.only = argv[++i];
        } else if (arg == "--save" && i + 1 < argc) {
            options.saveDir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--only CASE] [--save DIR]\n", argv[0]);
            std::exit(1);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const RepeatRate rate = serverRepeatRate();
    if (!quorlyn_bench::openHiddenGlWindow("QUOR-LYN interaction bench", kWindow, kWindow)) {
        std::fprintf(stderr, "interaction_bench: needs an OpenGL 3.0 context on an X display "
                             "(run under scripts/with-xvfb.sh)\n");
        return 1;
    }
    const std::string matrixFile = quorlyn_bench::registrationFile();
    std::printf("Interaction at %d x %d on %s: %.0f s of turning\n", kWindow, kWindow,
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), kMotionSeconds);
    std::printf("held key: \"q\", repeated after %.0f ms every %.0f ms (the X server's rate)\n",
                rate.delay * 1000.0, rate.interval * 1000.0);
    std::printf("drag: a motion of %d pixels every %.1f ms, the button released at the end\n",
                kPixelsPerMotion, kPointerInterval * 1000.0);
    std::printf(
        "frames during the motion (fast, full), their wall-clock times in ms and the median\n"
        "processor time of one (all threads: on a machine shared with other work the\n"
        "wall-clock time stretches, the processor time far less); rest: last input to\n"
        "the finished full frame\n");
    std::printf("%-12s %-9s %5s %5s %8s %8s %8s %10s %12s\n", "volume pair", "input", "fast",
                "full", "median", "p95", "max", "cpu median", "rest->full");
    const struct {
        const char* name;
        Dims dims;
    } pairs[] = {{"256x256x256", {256, 256, 256}}, {"512x512x200", {512, 512, 200}}};
    for (const auto& pair : pairs) {
        if (std::string(pair.name).find(options.only) != std::string::npos) {
            runPair(pair.name, pair.dims, rate, matrixFile, options);
        }
    }
    std::printf("target: every frame during the motion of the 256x256x256 pair at most 80 ms "
                "(the held key's first press draws a full frame)\n");
    std::remove(matrixFile.c_str());
    return 0;
}
