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
    if (!volumeRender.readMatrix(argv[3])) {
        return 0;
    }
    return 0;
}
