#include "registration/itkRegistration.h"

#include "registration/elastixParameterFile.h"
#include "registration/elastixTransformChain.h"
#include "registration/itkHdf5TransformFile.h"
#include "registration/itkMatlabTransformFile.h"
#include "registration/itkTransformFile.h"
#include "registration/patientRegistration.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

namespace {

using Matrix4d = vmath::Matrix4<double>;

// Far below anything a registration means: a rotation of 1e-9 radians moves a point 1 m from
// the centre by a micrometre.
const double kIdentityTolerance = 1e-9;

bool isIdentity(const Matrix4d& map) {
    const Matrix4d identity;
    for (int k = 0; k < 16; ++k) {
        if (std::fabs(map.data[k] - identity.data[k]) > kIdentityTolerance) {
            return false;
        }
    }
    return true;
}

std::string uidOrNone(const VolumeRecord& record) {
    return record.frameuid[0] != '\0' ? std::string(record.frameuid) : std::string("none");
}

// The identity relates two volumes only when the scanner measured both in one frame.
void warnOfUnsharedFrame(const char* path, const VolumeRecord& reference,
                         const VolumeRecord& floating) {
    const bool shared =
        reference.frameuid[0] != '\0' && std::strcmp(reference.frameuid, floating.frameuid) == 0;
    if (!shared) {
        std::cerr << "Warning: " << path
                  << " holds the identity, but the volumes do not share a Frame of Reference "
                     "(reference "
                  << uidOrNone(reference) << ", floating " << uidOrNone(floating)
                  << "): they are placed by their geometry alone" << std::endl;
    }
}

std::optional<ItkTransform> transformOfFile(const std::string& bytes, const char* path) {
    if (isElastixTransformText(bytes)) {
        return readElastixTransform(bytes, path);
    }
    if (isItkMatlabTransform(bytes)) {
        return readItkMatlabTransform(bytes, path);
    }
    if (isHdf5File(bytes)) {
        return readItkHdf5Transform(bytes, path);
    }
    return readItkTransform(bytes, path);
}

void refuse(const char* path, const char* reason) {
    std::cerr << "Transform file " << path << ": " << reason << std::endl;
}

} // namespace

bool isItkTransformFile(const std::string& bytes) {
    return isItkTransformText(bytes) || isItkMatlabTransform(bytes) || isHdf5File(bytes) ||
           isElastixTransformText(bytes);
}

std::optional<RegistrationMatrix> readItkRegistration(const std::string& text, const char* path,
                                                      const VolumeRecord* reference,
                                                      const VolumeRecord* floating) {
    const std::optional<ItkTransform> transform = transformOfFile(text, path);
    if (!transform) {
        return std::nullopt;
    }
    std::cout << (isElastixTransformText(text) ? "elastix transform: " : "ITK transform: ")
              << transform->type << std::endl;
    if (reference == nullptr || floating == nullptr) {
        refuse(path, "there are no volumes to place");
        return std::nullopt;
    }
    if (isIdentity(transform->map)) {
        warnOfUnsharedFrame(path, *reference, *floating);
    }
    return registrationOfPatientMap(transform->map, *reference, *floating, "Transform file", path);
}
