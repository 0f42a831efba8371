#include "registration/registrationMatrixFile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <sstream>

namespace {

const int kMatrixElements = 16;

// Stores the numbers of `in`, in reading order, into the matrix's storage elements from 0 on;
// stops at the end, at the first token that is not a number or after sixteen numbers.
// Elements for which no number was read keep their values.  Returns how many were read.
int readMatrixElements(std::istream& in, vmath::Matrix4f& matrix) {
    float value = 0.0f;
    int k = 0;
    while (k < kMatrixElements && in >> value) {
        matrix.data[k++] = value;
    }
    return k;
}

bool isFinite(const vmath::Matrix4<double>& m) {
    return std::all_of(m.data, m.data + kMatrixElements,
                       [](double element) { return std::isfinite(element); });
}

// Whether every element, rounded to float, is still finite.
bool fitsInFloat(const vmath::Matrix4<double>& m) {
    return std::all_of(m.data, m.data + kMatrixElements,
                       [](double element) { return std::fabs(element) <= FLT_MAX; });
}

vmath::Matrix4f roundedToFloat(const vmath::Matrix4<double>& m) {
    vmath::Matrix4f rounded;
    for (int k = 0; k < kMatrixElements; ++k) {
        rounded.data[k] = static_cast<float>(m.data[k]);
    }
    return rounded;
}

vmath::Matrix4<double> widened(const vmath::Matrix4f& m) {
    vmath::Matrix4<double> wide;
    for (int k = 0; k < kMatrixElements; ++k) {
        wide.data[k] = m.data[k];
    }
    return wide;
}

} // namespace

std::optional<RegistrationMatrix> readRegistrationMatrix(const std::string& text, const char* path,
                                                         const vmath::Matrix4f& unread) {
    std::istringstream in(text);
    vmath::Matrix4f matrix = unread;
    const int numbersRead = readMatrixElements(in, matrix);
    echoRegistrationMatrix(matrix);
    // A short file still gives a usable matrix, but not necessarily the intended one.
    if (numbersRead < kMatrixElements) {
        std::cerr << "Registration matrix file " << path << " holds only " << numbersRead
                  << " of 16 numbers: the other elements keep the identity's values" << std::endl;
    }

    return registrationOf(widened(matrix));
}

// Written through a fresh stream so that whatever formatting flags std::cout carries, every
// number comes out in the default float format (%g-like).
void echoRegistrationMatrix(const vmath::Matrix4f& matrix) {
    std::ostringstream text;
    text << "Co-register matrix\n";
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            text << matrix.at(i, j) << ' ';
        }
        text << '\n';
    }
    std::cout << text.str() << std::flush;
}

// The ray caster samples the floating volume through the inverse: a matrix of infinite or NaN
// elements would make that volume vanish without a word.  With float elements the adjugate and
// the determinant stay far inside the range of a double, so a zero determinant is the one sign
// of a singular matrix.
std::optional<RegistrationMatrix> registrationOf(const vmath::Matrix4<double>& fileOrder) {
    const double det = fileOrder.det();
    const vmath::Matrix4<double> inverse = fileOrder.inverse();
    if (det == 0.0 || !std::isfinite(det) || !isFinite(inverse)) {
        std::cerr << "Registration matrix is not invertible!" << std::endl;
        return std::nullopt;
    }
    if (!fitsInFloat(fileOrder) || !fitsInFloat(inverse)) {
        std::cerr << "Registration matrix or its inverse does not fit in single precision!"
                  << std::endl;
        return std::nullopt;
    }
    return RegistrationMatrix{roundedToFloat(fileOrder), roundedToFloat(inverse)};
}
