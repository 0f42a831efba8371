// Writes the bundled pair of phantom volumes on different grids and the ITK transform
// files that relate them: one object defined in patient millimetres, sampled on an axial grid as
// the reference and, moved as a second session would find the patient, on a sagittal grid as
// the floating volume.
//
//   quorlyn_phantom_pair <folder>
//
// writes phantom_axial.dcm, phantom_sagittal.dcm, phantom_sagittal.tfm, phantom_sagittal.mat
// and phantom_sagittal.h5 (the same transform as ITK's text, binary and HDF5 files),
// phantom_sagittal_elastix.txt and phantom_sagittal_elastix.toml (as elastix's transform
// parameter file, in its text format and in TOML),
// phantom_sagittal_elastix_stage0.txt and phantom_sagittal_elastix_stage1.txt (as elastix's two
// stages of a translation, then a rigid transform that starts from it) and
// phantom_registration.dcm (as a DICOM Spatial Registration object) into the folder.

#include "dicom_fixture.h"
#include "patient_phantom.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

// The two sessions were measured in frames of their own.
const char* const kReferenceFrame = "1.2.826.0.1.3680043.9.7539.2.1";
const char* const kFloatingFrame = "1.2.826.0.1.3680043.9.7539.2.2";

// What an initial alignment of the two volumes' centres might find, in millimetres.
const double kInitialShift[3] = {6.0, -4.0, 3.5};
const char* const kFirstStageFile = "phantom_sagittal_elastix_stage0.txt";

bool writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    file.close();
    if (!file) {
        std::cerr << "Cannot write " << path << std::endl;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: " << argv[0] << " <folder>" << std::endl;
        return 1;
    }
    using namespace quorlyn_phantom;
    const std::string folder = argv[1];
    const vmath::Matrix4<double> unmoved;
    const vmath::Matrix4<double> moved = mapOf(kSessionMovement).inverse();
    const ElastixStages stages =
        elastixStagesText(kSessionMovement, kInitialShift, kFirstStageFile);
    const bool written =
        quorlyn_fixture::writeDicom(folder + "/phantom_axial.dcm",
                                    sampledPhantom(kAxialReference, unmoved, kReferenceFrame)) &&
        quorlyn_fixture::writeDicom(folder + "/phantom_sagittal.dcm",
                                    sampledPhantom(kSagittal, moved, kFloatingFrame)) &&
        writeBytes(folder + "/phantom_sagittal.tfm", itkFileText(kSessionMovement)) &&
        writeBytes(folder + "/phantom_sagittal.mat", itkMatlabBytes(kSessionMovement)) &&
        writeBytes(folder + "/phantom_sagittal.h5", itkHdf5Bytes(kSessionMovement)) &&
        writeBytes(folder + "/phantom_sagittal_elastix.txt", elastixFileText(kSessionMovement)) &&
        writeBytes(folder + "/phantom_sagittal_elastix.toml", elastixTomlText(kSessionMovement)) &&
        writeBytes(folder + "/" + kFirstStageFile, stages.translation) &&
        writeBytes(folder + "/phantom_sagittal_elastix_stage1.txt", stages.rigid) &&
        quorlyn_fixture::writeSpatialRegistration(
            folder + "/phantom_registration.dcm",
            spatialRegistrationOf(kSessionMovement, kReferenceFrame, kFloatingFrame));
    return written ? 0 : 1;
}
