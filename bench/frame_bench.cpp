// Times the viewer's frame at 600 x 600 for generated volume pairs of 128^3, 256^3 and
// 512 x 512 x 200 samples, each as a dense volume (values everywhere, spread evenly over the
// equalized range) and as a sphere phantom in an empty volume.  In the same run it draws the
// same frames with the plain ray caster of bench/castregister_baseline.frag (300 samples per
// ray, no early termination, no empty-space skipping) and reports the ratio of the median
// frame times and how far the two pictures lie apart.
//
// Run from the project root, where ./shaders/ lies, with an X display:
//   scripts/with-xvfb.sh build/release/bench/frame_bench [--frames N] [--oblique] [--save DIR]
//                                                        [--only CASE]
// --oblique adds a second view turned by 20 degrees about x and 30 about y; --save writes
// both pictures of every case as PNG files into DIR; --only runs the cases whose name, such as
// "256x256x256 dense", contains CASE.

#include "bench_helpers.h"
#include "gl/shaders.h"
#include "picture/glReadback.h"
#include "picture/picture.h"
#include "render_test_access.h"
#include "volume_pairs.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

using Access = quorRender3DTestAccess;
using quorlyn_bench::Dims;
using quorlyn_bench::median;
using quorlyn_bench::quietly;
using quorlyn_picture::Picture;

const int kWindow = 600;
const char* const kBaselineShader = "./bench/castregister_baseline.frag";

// Wall-clock and processor milliseconds of one frame, the processor time summed over every
// thread of the process (the rasterizer's too).  Other programs on a shared machine stretch
// the wall-clock time of a frame far more than its processor time.
struct Milliseconds {
    double wall;
    double cpu;
};

double processorMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

Milliseconds millisecondsOfFrame(quorRender3D& renderer) {
    const double cpuStart = processorMilliseconds();
    const double wall = quorlyn_bench::millisecondsOf([&] {
        renderer.render();
        glFinish();
    });
    return {wall, processorMilliseconds() - cpuStart};
}

struct Timing {
    Milliseconds viewer;
    Milliseconds baseline;
};

// Runs `draw` with the baseline program lent to the renderer in place of its own when one is
// given; the renderer has its own back afterwards.
template <typename Draw> auto drawnWith(quorRender3D& renderer, gl::Program* baseline, Draw draw) {
    std::optional<Access::LentRaytraceProgram> lent;
    if (baseline != nullptr) {
        lent.emplace(renderer, *baseline);
    }
    return draw();
}

// Median milliseconds of `frames` frames of each program, the two taking turns so that a
// change in the machine's load hits both alike; one unmeasured frame of each comes first,
// in which the driver compiles the program for the draw.
Timing medianFrames(quorRender3D& renderer, gl::Program& baseline, int frames) {
    gl::Program* const programs[2] = {nullptr, &baseline};
    std::vector<double> wall[2], cpu[2];
    for (int f = -1; f < frames; ++f) {
        for (int p = 0; p < 2; ++p) {
            const Milliseconds ms =
                drawnWith(renderer, programs[p], [&] { return millisecondsOfFrame(renderer); });
            if (f >= 0) {
                wall[p].push_back(ms.wall);
                cpu[p].push_back(ms.cpu);
            }
        }
    }
    return {{median(wall[0]), median(cpu[0])}, {median(wall[1]), median(cpu[1])}};
}

// The picture of one frame of the viewer's program, or of the baseline when one is given.
Picture pictureOf(quorRender3D& renderer, gl::Program* baseline) {
    return drawnWith(renderer, baseline, [&] {
        renderer.render();
        return quorlyn_picture::readBackBuffer(kWindow, kWindow);
    });
}

// How far the viewer's picture may lie from the baseline's, in 8-bit steps.  A ray that stops
// at opacity 0.95 misses the light behind it, at most 5 % of full scale (13 steps); the
// jittered lattice and rounding add a few steps at single pixels.  On average the stopped
// rays of a dense volume lose about 5 % of their light.
const quorlyn_picture::Tolerance kCloseToBaseline{16, 8.0};

// The share of pixels, in %, with a channel more than `levels` 8-bit steps off.
double percentOfPixelsApart(const Picture& a, const Picture& b, int levels) {
    size_t apart = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const uint8_t* p = a.pixel(x, y);
            const uint8_t* q = b.pixel(x, y);
            apart += std::abs(p[0] - q[0]) > levels || std::abs(p[1] - q[1]) > levels ||
                             std::abs(p[2] - q[2]) > levels
                         ? 1
                         : 0;
        }
    }
    return 100.0 * double(apart) / (double(a.width) * double(a.height));
}

void save(const std::string& path, const Picture& picture) {
    if (!quorlyn_picture::writePng(path, picture)) {
        std::fprintf(stderr, "frame_bench: cannot write %s\n", path.c_str());
    }
}

struct View {
    const char* name;
    float ax, ay, az;
};

struct Options {
    int frames = 5;
    bool oblique = false;
    std::string saveDir;
    std::string only; // part of a case's name, "256x256x256 dense"; empty: every case
};

struct Case {
    const char* size;
    Dims dims;
    const char* kind;
};

void runCase(const Case& c, const std::vector<View>& views, const std::string& matrixFile,
             const Options& options) {
    const bool dense = std::strcmp(c.kind, "dense") == 0;
    std::vector<uint16_t> reference = dense ? quorlyn_bench::denseVolume(c.dims, 1)
                                            : quorlyn_bench::sphereVolume(c.dims, 0.5, 0.5, 0.5);
    std::vector<uint16_t> floating = dense ? quorlyn_bench::denseVolume(c.dims, 2)
                                           : quorlyn_bench::sphereVolume(c.dims, 0.6, 0.45, 0.5);
    VolumeRecord refRecord = quorlyn_bench::recordOf(reference, c.dims);
    VolumeRecord floatRecord = quorlyn_bench::recordOf(floating, c.dims);

    quorRender3D renderer;
    renderer.setAcquisition(&refRecord, &floatRecord);
    gl::Program baseline;
    quietly([&] {
        renderer.readMatrix(matrixFile.c_str());
        renderer.initialize(kWindow, kWindow);
        Shaders shaders;
        baseline = gl::Program(shaders.carregueShaders("./shaders/raytrace.vert", kBaselineShader));
    });
    renderer.resize(kWindow, kWindow);

    for (const View& view : views) {
        renderer.setRotation(view.ax, view.ay, view.az);
        const Timing t = medianFrames(renderer, baseline, options.frames);
        const Picture ours = pictureOf(renderer, nullptr);
        const Picture plain = pictureOf(renderer, &baseline);
        const quorlyn_picture::PictureDifference d = quorlyn_picture::compare(ours, plain);
        const bool close = d.within(kCloseToBaseline);
        std::printf("%-12s %-6s %-7s %6.0f %6.0f %5.2f  %6.0f %6.0f %5.2f  %4d %5.2f %6.2f %s\n",
                    c.size, c.kind, view.name, t.viewer.wall, t.baseline.wall,
                    t.viewer.wall / t.baseline.wall, t.viewer.cpu, t.baseline.cpu,
                    t.viewer.cpu / t.baseline.cpu, d.largest, d.mean,
                    percentOfPixelsApart(ours, plain, 8), close ? "ok" : "OFF");
        std::fflush(stdout);
        if (!options.saveDir.empty()) {
            const std::string stem =
                options.saveDir + "/" + c.size + "_" + c.kind + "_" + view.name;
            save(stem + ".png", ours);
            save(stem + "_baseline.png", plain);
        }
    }
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            options.frames = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--oblique") {
            options.oblique = true;
        } else if (arg == "--save" && i + 1 < argc) {
            options.saveDir = argv[++i];
        } else if (arg == "--only" && i + 1 < argc) {
            options.only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--frames N] [--oblique] [--save DIR] [--only CASE]\n",
                         argv[0]);
            std::exit(1);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (!quorlyn_bench::openHiddenGlWindow("QUOR-LYN frame bench", kWindow, kWindow)) {
        std::fprintf(stderr, "frame_bench: needs an OpenGL 3.0 context on an X display "
                             "(run under scripts/with-xvfb.sh)\n");
        return 1;
    }
    std::vector<View> views = {{"front", 0, 0, 0}};
    if (options.oblique) {
        views.push_back({"oblique", 20, 30, 0});
    }
    const Case cases[] = {
        {"128x128x128", {128, 128, 128}, "dense"}, {"128x128x128", {128, 128, 128}, "sphere"},
        {"256x256x256", {256, 256, 256}, "dense"}, {"256x256x256", {256, 256, 256}, "sphere"},
        {"512x512x200", {512, 512, 200}, "dense"}, {"512x512x200", {512, 512, 200}, "sphere"}};
    const std::string matrixFile = quorlyn_bench::registrationFile();

    std::printf("Frame of %d x %d on %s; median of %d frames each\n", kWindow, kWindow,
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), options.frames);
    std::printf("viewer: ./shaders/castregister_with_planar_clipping.frag; baseline: %s\n",
                kBaselineShader);
    std::printf("plain: the baseline; difference: the viewer's picture against the baseline's,\n"
                "in 8-bit steps: largest, mean over all channels, share of pixels beyond 8\n");
    std::printf("%-28s %-20s %-20s %s\n", "", "wall-clock ms", "processor ms", "difference");
    std::printf("%-12s %-6s %-7s %6s %6s %5s  %6s %6s %5s  %4s %5s %6s %s\n", "volume pair", "kind",
                "view", "viewer", "plain", "ratio", "viewer", "plain", "ratio", "max", "mean",
                "%px>8", "pic");
    for (const Case& c : cases) {
        const std::string name = std::string(c.size) + " " + c.kind;
        if (name.find(options.only) != std::string::npos) {
            runCase(c, views, matrixFile, options);
        }
    }
    std::printf("targets for 256x256x256: ratio <= 0.45 dense, <= 0.30 sphere\n");
    std::printf("pic: ok when the largest difference is at most %d and the mean at most %.0f\n",
                kCloseToBaseline.largest, kCloseToBaseline.mean);
    std::remove(matrixFile.c_str());
    return 0;
}
