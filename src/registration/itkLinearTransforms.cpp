#include "registration/itkLinearTransforms.h"

#include "base/printableText.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

namespace {

using Matrix4d = vmath::Matrix4<double>;
using Numbers = std::vector<double>;

// y = a * (x - c) + t + c, a given row by row.
Matrix4d aboutCentre(const double a[9], const double t[3], const double c[3]) {
    Matrix4d m;
    for (int r = 0; r < 3; ++r) {
        double offset = t[r] + c[r];
        for (int col = 0; col < 3; ++col) {
            m.at(col, r) = a[r * 3 + col];
            offset -= a[r * 3 + col] * c[col];
        }
        m.at(3, r) = offset;
    }
    return m;
}

const double kNoTranslation[3] = {0, 0, 0};
const double kNoCentre[3] = {0, 0, 0};

void multiply3(const double a[9], const double b[9], double product[9]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            product[r * 3 + c] =
                a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
        }
    }
}

// The rotation of a versor given by its vector part, as ITK takes it: a vector of length 1 or
// more is shortened to just below 1, and the scalar part completes a unit quaternion.
void versorRotation(const double* v, double r[9]) {
    double x = v[0], y = v[1], z = v[2];
    const double norm = std::sqrt(x * x + y * y + z * z);
    const double epsilon = 1e-10;
    if (norm >= 1.0 - epsilon) {
        const double shortened = norm + epsilon * norm;
        x /= shortened;
        y /= shortened;
        z /= shortened;
    }
    const double w = std::sqrt(std::max(0.0, 1.0 - (x * x + y * y + z * z)));
    const double rows[9] = {
        1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
        2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
        2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    std::copy(rows, rows + 9, r);
}

// Parameters: angles about x, y and z (radians), translation.  ITK turns about y first, then
// x, then z; with ComputeZYX (a fourth fixed parameter other than 0) about x, then y, then z.
Matrix4d euler3D(const Numbers& p, const Numbers& f) {
    const double cx = std::cos(p[0]), sx = std::sin(p[0]);
    const double cy = std::cos(p[1]), sy = std::sin(p[1]);
    const double cz = std::cos(p[2]), sz = std::sin(p[2]);
    const double rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
    const double ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
    const double rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    const bool zyx = f.size() == 4 && f[3] != 0.0;
    double inner[9];
    double rotation[9];
    multiply3(zyx ? ry : rx, zyx ? rx : ry, inner);
    multiply3(rz, inner, rotation);
    return aboutCentre(rotation, &p[3], f.data());
}

// Affine, MatrixOffsetTransformBase, Rigid3D: the matrix row by row, then the translation.
Matrix4d matrixOffset(const Numbers& p, const Numbers& f) {
    return aboutCentre(p.data(), &p[9], f.data());
}

// Versor only: a rotation about the centre.
Matrix4d versor(const Numbers& p, const Numbers& f) {
    double rotation[9];
    versorRotation(p.data(), rotation);
    return aboutCentre(rotation, kNoTranslation, f.data());
}

// Versor, then translation.
Matrix4d versorRigid3D(const Numbers& p, const Numbers& f) {
    double rotation[9];
    versorRotation(p.data(), rotation);
    return aboutCentre(rotation, &p[3], f.data());
}

// Versor, translation, then one scale that multiplies the rotation.
Matrix4d similarity3D(const Numbers& p, const Numbers& f) {
    double matrix[9];
    versorRotation(p.data(), matrix);
    for (double& element : matrix) {
        element *= p[6];
    }
    return aboutCentre(matrix, &p[3], f.data());
}

// Versor, translation, then three scales; ITK adds each scale less 1 to the rotation's
// diagonal rather than multiplying by it.
Matrix4d scaleVersor3D(const Numbers& p, const Numbers& f) {
    double matrix[9];
    versorRotation(p.data(), matrix);
    for (int i = 0; i < 3; ++i) {
        matrix[i * 4] += p[6 + size_t(i)] - 1.0;
    }
    return aboutCentre(matrix, &p[3], f.data());
}

// Three scales about the centre.
Matrix4d scale(const Numbers& p, const Numbers& f) {
    const double matrix[9] = {p[0], 0, 0, 0, p[1], 0, 0, 0, p[2]};
    return aboutCentre(matrix, kNoTranslation, f.data());
}

Matrix4d translation(const Numbers& p, const Numbers&) {
    const double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return aboutCentre(matrix, p.data(), kNoCentre);
}

Matrix4d identity(const Numbers&, const Numbers&) {
    return Matrix4d();
}

// What a linear type takes, and the map it makes of them.
struct LinearType {
    const char* base;
    size_t parameters;
    size_t fixedAtLeast;
    size_t fixedAtMost;
    Matrix4d (*map)(const Numbers& parameters, const Numbers& fixed);
};

const LinearType kLinearTypes[] = {
    {"AffineTransform", 12, 3, 3, matrixOffset},
    {"MatrixOffsetTransformBase", 12, 3, 3, matrixOffset},
    {"Rigid3DTransform", 12, 3, 3, matrixOffset},
    {"Euler3DTransform", 6, 3, 4, euler3D},
    {"VersorTransform", 3, 3, 3, versor},
    {"VersorRigid3DTransform", 6, 3, 3, versorRigid3D},
    {"Similarity3DTransform", 7, 3, 3, similarity3D},
    {"ScaleVersor3DTransform", 9, 3, 3, scaleVersor3D},
    {"ScaleTransform", 3, 3, 3, scale},
    {"TranslationTransform", 3, 0, 0, translation},
    {"IdentityTransform", 0, 0, 0, identity},
};

const char* const kComposite = "CompositeTransform";

// Parts of the names of ITK's deformable transforms: a map that bends space has no matrix.
const char* const kNonLinearParts[] = {"BSpline",         "DisplacementField", "VelocityField",
                                       "KernelTransform", "Diffeomorphic",     "Perspective",
                                       "Azimuth"};

// "AffineTransform" of "AffineTransform_double_3_3".
std::string baseOf(const std::string& type) {
    return type.substr(0, type.find('_'));
}

const LinearType* linearType(const std::string& base) {
    for (const LinearType& type : kLinearTypes) {
        if (base == type.base) {
            return &type;
        }
    }
    return nullptr;
}

bool isNonLinear(const std::string& type) {
    for (const char* part : kNonLinearParts) {
        if (type.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// "Base_precision_3_3": a known linear base, double or float, three dimensions in and out.
std::optional<Refusal> checkType(const std::string& type) {
    if (isNonLinear(type)) {
        return refused(type + " is not a linear transform, which is all the viewer draws");
    }
    const std::vector<std::string> parts = splitAt(type, '_');
    const bool known = !parts.empty() && (parts[0] == kComposite || linearType(parts[0]));
    if (!known || parts.size() < 3 || (parts[1] != "double" && parts[1] != "float")) {
        return refused("unknown transform type " + type);
    }
    for (size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] != "3") {
            return refused(type + " is not a 3-D transform");
        }
    }
    return accepted();
}

std::optional<Refusal> checkCount(const ItkTransformEntry& entry, const char* what, size_t given,
                                  size_t atLeast, size_t atMost) {
    if (given >= atLeast && given <= atMost) {
        return accepted();
    }
    const std::string wanted = atLeast == atMost
                                   ? std::to_string(atLeast)
                                   : std::to_string(atLeast) + " or " + std::to_string(atMost);
    return refused(entry.type + " takes " + wanted + " " + what + ", the file gives " +
                   std::to_string(given));
}

// An identity, and a type without a centre, may leave out the lines they would give empty.
std::optional<Refusal> checkNumbers(const ItkTransformEntry& entry, const LinearType& type) {
    if (!entry.parameters && type.parameters > 0) {
        return refused(entry.type + " has no Parameters line");
    }
    if (!entry.fixed && type.fixedAtLeast > 0) {
        return refused(entry.type + " has no FixedParameters line");
    }
    const size_t parameters = entry.parameters ? entry.parameters->size() : 0;
    const size_t fixed = entry.fixed ? entry.fixed->size() : 0;
    if (std::optional<Refusal> refusal =
            checkCount(entry, "parameters", parameters, type.parameters, type.parameters)) {
        return refusal;
    }
    return checkCount(entry, "fixed parameters", fixed, type.fixedAtLeast, type.fixedAtMost);
}

// The map of one linear entry.
std::optional<Matrix4d> mapOf(const ItkTransformEntry& entry, Refusal* refusal) {
    const LinearType& type = *linearType(baseOf(entry.type));
    if (std::optional<Refusal> numbersRefusal = checkNumbers(entry, type)) {
        *refusal = *numbersRefusal;
        return std::nullopt;
    }
    return type.map(entry.parameters.value_or(Numbers()), entry.fixed.value_or(Numbers()));
}

std::string joined(const std::vector<ItkTransformEntry>& entries, size_t from) {
    std::string names;
    for (size_t i = from; i < entries.size(); ++i) {
        names += (i > from ? ", " : "") + entries[i].type;
    }
    return names;
}

std::optional<Refusal> checkTypes(const std::vector<ItkTransformEntry>& entries) {
    if (entries.empty()) {
        return refused("it holds no transform");
    }
    for (const ItkTransformEntry& entry : entries) {
        if (std::optional<Refusal> refusal = checkType(entry.type)) {
            return refusal;
        }
    }
    if (baseOf(entries[0].type) == kComposite && entries.size() == 1) {
        return refused(entries[0].type + " holds no transform");
    }
    return accepted();
}

// A CompositeTransform only opens a file: within it, it would be a transform of its own.
std::optional<Matrix4d> partOf(const ItkTransformEntry& entry, Refusal* refusal) {
    if (baseOf(entry.type) == kComposite) {
        *refusal = Refusal{"a CompositeTransform may only come first"};
        return std::nullopt;
    }
    return mapOf(entry, refusal);
}

} // namespace

std::optional<ItkTransform> composeItkTransforms(const std::vector<ItkTransformEntry>& entries,
                                                 Refusal* refusal) {
    if (std::optional<Refusal> typesRefusal = checkTypes(entries)) {
        *refusal = *typesRefusal;
        return std::nullopt;
    }
    const bool composite = baseOf(entries[0].type) == kComposite;
    Matrix4d map;
    for (size_t i = composite ? 1 : 0; i < entries.size(); ++i) {
        const std::optional<Matrix4d> part = partOf(entries[i], refusal);
        if (!part) {
            return std::nullopt;
        }
        map = map * *part;
    }
    return ItkTransform{
        composite ? entries[0].type + " of " + joined(entries, 1) : joined(entries, 0), map};
}

std::optional<Refusal> itkTypeRefusal(const std::string& type) {
    return checkType(type);
}

std::optional<ItkTransform>
itkTransformOfFile(const std::optional<std::vector<ItkTransformEntry>>& entries,
                   const Refusal& readRefusal, const char* path) {
    Refusal refusal = readRefusal;
    std::optional<ItkTransform> transform;
    if (entries) {
        transform = composeItkTransforms(*entries, &refusal);
    }
    if (!transform) {
        std::cerr << "Transform file " << path << ": " << printableText(refusal.reason)
                  << std::endl;
    }
    return transform;
}
