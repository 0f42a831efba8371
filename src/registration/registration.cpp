/*
 * Chooses the reader of a registration file by its bytes, not its name, and converts matrices
 * between float and double. readRegistration loads the whole file, registrationFormatOf takes the
 * first format in the table whose detector accepts the bytes, and that format's read function
 * receives one RegistrationSource. The small read functions fit readers with different arguments
 * to that single signature.
 */
#include "registration/registration.h"

#include "registration/dicomRegistration.h"
#include "registration/dicomRegistrationObject.h"
#include "registration/elastixParameterFile.h"
#include "registration/elastixTomlFile.h"
#include "registration/elastixTransformChain.h"
#include "registration/itkHdf5TransformFile.h"
#include "registration/itkMatlabTransformFile.h"
#include "registration/itkRegistration.h"
#include "registration/itkTransformFile.h"
#include "registration/registrationFile.h"
#include "registration/registrationFormats.h"
#include "registration/registrationMatrixFile.h"

#include <algorithm>

namespace {

// The transform's type is printed straight after these, hence the space at the end.
const char* const kItkTransform = "ITK transform: ";
const char* const kElastixTransform = "elastix transform: ";

// The last step shared by the elastix and ITK readers. A transform that could not be read may be
// passed in as it is: registrationOfTransform answers it with an empty optional.
std::optional<Registration> ofTransform(const char* kind,
                                        const std::optional<ItkTransform>& transform,
                                        const RegistrationSource& source) {
    return registrationOfTransform(kind, transform, source.path, source.reference, source.floating);
}

std::optional<Registration> readElastixText(const RegistrationSource& source) {
    return ofTransform(kElastixTransform,
                       readElastixTransform(source.bytes, ElastixFormat::Text, source.path),
                       source);
}

std::optional<Registration> readElastixToml(const RegistrationSource& source) {
    return ofTransform(kElastixTransform,
                       readElastixTransform(source.bytes, ElastixFormat::Toml, source.path),
                       source);
}

std::optional<Registration> readItkMatlab(const RegistrationSource& source) {
    return ofTransform(kItkTransform, readItkMatlabTransform(source.bytes, source.path), source);
}

std::optional<Registration> readItkHdf5(const RegistrationSource& source) {
    return ofTransform(kItkTransform, readItkHdf5Transform(source.bytes, source.path), source);
}

std::optional<Registration> readItkText(const RegistrationSource& source) {
    return ofTransform(kItkTransform, readItkTransform(source.bytes, source.path), source);
}

// This reader takes both volumes and builds the registration itself, so it bypasses ofTransform.
std::optional<Registration> readDicom(const RegistrationSource& source) {
    return readDicomRegistration(source.bytes, source.path, source.reference, source.floating);
}

// The volumes are not consulted: the numbers are the registration matrix itself. Where the file
// holds fewer than sixteen, the remaining elements come from the current registration.
std::optional<Registration> readMatrix(const RegistrationSource& source) {
    return readRegistrationMatrix(source.bytes, source.path, source.current.floatingToReference);
}

// Makes its format the catch-all, so that entry has to stay last in the table: a format placed
// after it would never be tried.
bool anyBytes(const std::string&) {
    return true;
}

} // namespace

// Bytes that two formats could take are rare (a DICOM file's preamble is free to begin as any of
// the others do), and go to the earlier one, in the order the viewer has always tried them.
const std::vector<RegistrationFormat>& registrationFormats() {
    // Built on the first call and kept until the program ends, so references to its entries stay
    // valid.
    static const std::vector<RegistrationFormat> formats = {
        {"elastix text", isElastixParameterText, readElastixText},
        {"elastix TOML", isElastixTomlText, readElastixToml},
        {"ITK binary", isItkMatlabTransform, readItkMatlab},
        {"ITK HDF5", isHdf5File, readItkHdf5},
        {"ITK text", isItkTransformText, readItkText},
        {"DICOM Spatial Registration", isDicomFile, readDicom},
        {"sixteen numbers", anyBytes, readMatrix},
    };
    return formats;
}

const RegistrationFormat& registrationFormatOf(const std::string& bytes) {
    const std::vector<RegistrationFormat>& formats = registrationFormats();
    // Dereferenced without a test against end(), which holds only because the last format accepts
    // any bytes.
    return *std::find_if(formats.begin(), formats.end(),
                         [&](const RegistrationFormat& format) { return format.detect(bytes); });
}

std::optional<Registration> readRegistration(const char* path, const VolumeRecord& reference,
                                             const VolumeRecord& floating,
                                             const Registration& current) {
    const std::optional<std::string> bytes = readRegistrationFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    // The bytes belong to this call, so a reader must not keep pointers into them after it
    // returns.
    return registrationFormatOf(*bytes).read(
        RegistrationSource{*bytes, path, reference, floating, current});
}

// Expects elements within the range of a float, which registrationRefusal checks. Precision is
// lost: 0.1 becomes about 0.1000000015.
vmath::Matrix4f singlePrecision(const vmath::Matrix4<double>& map) {
    vmath::Matrix4f single;
    std::transform(map.data, map.data + 16, single.data,
                   [](double element) { return static_cast<float>(element); });
    return single;
}

// Widening is exact, so singlePrecision gives back the same floats, but digits lost earlier do not
// return.
vmath::Matrix4<double> doublePrecision(const vmath::Matrix4f& map) {
    vmath::Matrix4<double> wide;
    std::copy(map.data, map.data + 16, wide.data);
    return wide;
}
