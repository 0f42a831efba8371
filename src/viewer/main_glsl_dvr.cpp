// GLEW's header must come before any other GL header.
#include "render/quorRender3D.h"

#include <iostream>
#include <optional>

#include "dicom/volumePair.h"
#include "gl/glStartup.h"
#include "platform/hugePageMalloc.h"
#include "viewer/viewerArguments.h"
#include "viewer/viewerWindow.h"

// The one renderer; its constructor makes no graphics call, since no context exists yet.
quorRender3D volumeRender;

namespace {

// Runs before the shared libraries' initialisers (hugePageMalloc.h says why).
[[gnu::used, gnu::section(".preinit_array")]] PreInitialisation restartFirst =
    restartWithHugePageMalloc;

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "Usage: " << std::endl;
        std::cerr << argv[0] << " inputVolume1  inputVolume2 registeredMatrix" << std::endl;
        std::cerr << "Each volume is one DICOM file that holds it whole or a folder of its slices;"
                  << std::endl;
        std::cerr << "FOLDER@SERIES takes the series of that Series Number or Series Instance UID"
                  << " from a folder of several." << std::endl;
        return 1;
    }
    std::optional<ColourMap> floatColours;
    if (!takeFloatColoursOption(&argc, argv, &floatColours)) {
        return 1;
    }
    Import::ImgFormat data1{};
    Import::ImgFormat data2{};
    if (importVolumePair(argv[1], argv[2], &data1, &data2)) {
        return 0;
    }
    volumeRender.setAcquisition(&data1, &data2);
    volumeRender.releaseSamplesOnceUploaded();
    if (floatColours) {
        volumeRender.setFloatColours(*floatColours);
    }
    if (!volumeRender.readMatrix(argv[3])) {
        return 0;
    }
    // Made once the renderer has taken both volumes, where its controls start.
    ViewerWindow window(volumeRender);
    // The other cores equalize the volumes while this thread opens the window.  A fatal error
    // of the toolkit exits without leaving main, so the records stay while the renderer's
    // destructor waits.
    volumeRender.startEqualizing();
    window.open(&argc, argv);
    printGlVersion();
    if (!loadGlEntryPoints(ContextMaker::Glx)) {
        volumeRender.awaitEqualizing();
        return 1;
    }
    // A volume the GL refused is already reported; an empty window would only add a black
    // picture to the line.
    if (!window.initializeRenderer()) {
        return 1;
    }
    window.run();
    return 0;
}
