// quorlyn-snapshot: the viewer's picture of two co-registered volumes, drawn by the viewer's own
// import, renderer and shaders into a PNG file, with no window and no X server.  The console
// shows what the viewer's shows; a failure ends the run with one line on standard error and
// status 1.

// GLEW's header must come before any other GL header.
#include "render/quorRender3D.h"

#include "dicom/volumePair.h"
#include "gl/glStartup.h"
#include "gl/headlessContext.h"
#include "picture/glReadback.h"
#include "picture/picture.h"
#include "platform/hugePageMalloc.h"
#include "snapshot/snapshotOptions.h"

#include <iostream>
#include <optional>
#include <string>

namespace {

// Runs before the shared libraries' initialisers (hugePageMalloc.h says why).
[[gnu::used, gnu::section(".preinit_array")]] PreInitialisation restartFirst =
    restartWithHugePageMalloc;

const char kProgram[] = "quorlyn-snapshot";

int refuse(const std::string& reason) {
    std::cerr << kProgram << ": " << reason << std::endl;
    return 1;
}

// The viewer clamps its keys' values into the volume; a value given here that lies beyond the
// volume is refused instead, since the picture would silently not show it.
std::string outsideTheVolume(const SnapshotOptions& options, quorRender3D& renderer) {
    if (options.threshold && *options.threshold > renderer.getMaxThreshold()) {
        return "--threshold " + std::to_string(*options.threshold) +
               " lies above the reference volume's largest value " +
               std::to_string(renderer.getMaxThreshold());
    }
    if (options.clip > renderer.getMaxSliceLeft()) {
        return "--clip " + std::to_string(options.clip) + " lies beyond the reference volume's " +
               std::to_string(renderer.getMaxSliceLeft()) + " samples along x";
    }
    return "";
}

// The view the options describe, pushed into the renderer as the viewer's keys push theirs.
// The blending factor is set, and so printed, only when given, as in the viewer only a key
// prints it.
void applyView(const SnapshotOptions& options, quorRender3D& renderer) {
    renderer.setClipLeftX(float(options.clip));
    renderer.setThreshold(options.threshold.value_or(renderer.getStartThreshold()));
    renderer.setZoom(options.zoom);
    if (options.blend) {
        renderer.setBlender(*options.blend);
    }
}

bool drawAndWrite(const SnapshotOptions& options, quorRender3D& renderer, float turnY,
                  const std::string& path) {
    renderer.setRotation(options.rotateX, options.rotateY + turnY, options.rotateZ);
    renderer.render();
    const quorlyn_picture::Picture picture =
        quorlyn_picture::readPixels(options.width, options.height, 3);
    return quorlyn_picture::writePng(path, picture);
}

int drawPictures(const SnapshotOptions& options, quorRender3D& renderer) {
    if (options.turntable == 0) {
        return drawAndWrite(options, renderer, 0.0f, options.output)
                   ? 0
                   : refuse("cannot write " + options.output);
    }
    for (int i = 0; i < options.turntable; ++i) {
        const std::string path = turntablePictureName(options.output, i);
        if (!drawAndWrite(options, renderer, 360.0f * float(i) / float(options.turntable), path)) {
            return refuse("cannot write " + path);
        }
    }
    return 0;
}

int snapshot(const SnapshotOptions& options) {
    Import::ImgFormat reference{};
    Import::ImgFormat floating{};
    if (const auto failed =
            importVolumePair(options.reference, options.floating, &reference, &floating)) {
        return refuse(*failed + " cannot be imported");
    }
    // Made once the console phase is over, as the viewer's window is; declared first so that
    // the renderer releases its GL objects while the context is still current.
    std::optional<HeadlessContext> context;
    quorRender3D renderer;
    renderer.setAcquisition(&reference, &floating);
    renderer.releaseSamplesOnceUploaded();
    if (options.floatColours) {
        renderer.setFloatColours(*options.floatColours);
    }
    if (!renderer.readMatrix(options.matrix.c_str())) {
        return 1;
    }
    const std::string outside = outsideTheVolume(options, renderer);
    if (!outside.empty()) {
        return refuse(outside);
    }
    // Equalized on the other cores while the context is made.
    renderer.startEqualizing();
    context.emplace(options.width, options.height);
    if (!context->ready()) {
        return refuse("no OpenGL context without a display: " + context->failure());
    }
    printGlVersion();
    if (!loadGlEntryPoints(ContextMaker::Egl)) {
        return 1;
    }
    renderer.initialize(options.width, options.height);
    // A volume the GL refused is already reported on standard error.
    if (!renderer.initialized()) {
        return 1;
    }
    // The viewer's window stays open without its programs; a picture file would be blank.
    if (const std::optional<std::string> files = renderer.unbuiltProgram()) {
        return refuse("cannot build the shader program of " + *files +
                      " (run it from the project root, where ./shaders/ holds them)");
    }
    renderer.resize(options.width, options.height);
    applyView(options, renderer);
    return drawPictures(options, renderer);
}

} // namespace

int main(int argc, char** argv) {
    SnapshotOptions options;
    std::string text;
    switch (parseSnapshotOptions(argc, argv, &options, &text)) {
    case SnapshotCommand::Help:
        std::cout << text;
        return 0;
    case SnapshotCommand::Refuse:
        return refuse(text);
    case SnapshotCommand::Run:
        break;
    }
    return snapshot(options);
}
