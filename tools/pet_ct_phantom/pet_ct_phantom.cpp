// Writes the bundled PET/CT pair of a head phantom: a CT in Hounsfield units and a PET with a
// few hot lesions, each a folder of one file per slice on a grid of its own, measured in one
// session (one Frame of Reference), and the identity registration that relates them.
//
//   quorlyn_pet_ct_phantom <folder>
//
// writes <folder>/ct/, <folder>/pet/ and <folder>/identity.tfm.  The noise is drawn from fixed
// seeds, so the files come out the same every time.

#include "dicom_fixture.h"
#include "head_phantom.h"
#include "patient_phantom.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

const char* const kSessionFrame = "1.2.826.0.1.3680043.9.7539.5.1";
// About what a head CT's noise is in soft tissue.
const double kCtNoise = 12.0;

bool writeSeriesFolder(const std::string& folder, const quorlyn_fixture::DicomFixture& volume,
                       const std::string& seriesTag) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return !error && quorlyn_fixture::writeSeries(folder, volume, [&](size_t slice) {
        return quorlyn_phantom::instanceOfSlice(seriesTag, slice);
    });
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.close();
    return bool(file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: " << argv[0] << " <folder>" << std::endl;
        return 1;
    }
    using namespace quorlyn_phantom;
    const std::string folder = argv[1];
    const bool written =
        writeSeriesFolder(folder + "/ct",
                          sampledHeadCt(kHeadCtGrid, CtStorage::UnsignedWithIntercept, kCtNoise, 1,
                                        kSessionFrame),
                          "1") &&
        writeSeriesFolder(folder + "/pet", sampledHeadPet(kHeadPetGrid, 2, kSessionFrame), "2") &&
        writeText(folder + "/identity.tfm", itkIdentityText());
    if (!written) {
        std::cerr << "Cannot write the PET/CT phantom into " << folder << std::endl;
        return 1;
    }
    return 0;
}
