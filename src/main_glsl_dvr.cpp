// GLEW's header must come before any other GL header.
#include "quorRender3D.h"

#include <iostream>
#include <string>

#include "importDicom.h"

// The one renderer; its constructor makes no graphics call, since no context exists yet.
quorRender3D volumeRender;

namespace {

// The import lowers umin and raises umax, so the range starts inverted at +-2^30.
const int32_t kRangeStart = 1 << 30;

void presetValueRange(Import::ImgFormat* data) {
    data->umax = -kRangeStart;
    data->umin = kRangeStart;
}

// Every return from main ends the run; handing the sample buffers back keeps leak checkers
// quiet about volumes that simply live as long as the process.
struct SampleBuffersOf {
    Import::ImgFormat& first;
    Import::ImgFormat& second;
    ~SampleBuffersOf() {
        delete[] first.buffer;
        delete[] second.buffer;
    }
};

} // namespace

int main(int argc, char** argv) {
    Import load;
    std::string path1;
    std::string path2;
    if (argc < 4) {
        std::cerr << "Usage: " << std::endl;
        std::cerr << argv[0] << " inputVolume1  inputVolume2 registeredMatrix" << std::endl;
        return 1;
    }
    Import::ImgFormat data1{};
    Import::ImgFormat data2{};
    const SampleBuffersOf release{data1, data2};

    path1 = argv[1];
    presetValueRange(&data1);
    if (load.DICOMImage(path1, &data1) == 0) {
        std::cout << path1 << " Cannot be imported!" << std::endl;
        return 0;
    }
    path2 = argv[2];
    presetValueRange(&data2);
    if (load.DICOMImage(path2, &data2) == 0) {
        std::cout << path2 << " Cannot be imported!" << std::endl;
        return 0;
    }
    volumeRender.setAcquisition(&data1, &data2);
    if (!volumeRender.readMatrix(argv[3])) {
        return 0;
    }
    return 0;
}
