#include "registration/registrationMatrixFile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <sstream>

namespace {

using Matrix4d = vmath::Matrix4<double>;

const int kMatrixElements = 16;

// Stores the numbers of `in`, in reading order, into the matrix row by row, each read as a
// float; stops at the end, at the first token that is not a number or after sixteen numbers.
// Elements for which no number was read keep their values.  Returns how many were read.
int readMatrixNumbers(std::istream& in, Matrix4d& matrix) {
    float value = 0.0f;
    int k = 0;
    while (k < kMatrixElements && in >> value) {
        matrix.at(k % 4, k / 4) = value;
        ++k;
    }
    return k;
}

// Its storage holds the rows of `matrix` one after the other, as the file does.
Matrix4d transposed(const Matrix4d& matrix) {
    Matrix4d rows;
    for (int k = 0; k < kMatrixElements; ++k) {
        rows.data[k] = matrix.at(k % 4, k / 4);
    }
    return rows;
}

bool isFinite(const Matrix4d& m) {
    return std::all_of(m.data, m.data + kMatrixElements,
                       [](double element) { return std::isfinite(element); });
}

// Whether every element, rounded to float, is still finite.
bool fitsInFloat(const Matrix4d& m) {
    return std::all_of(m.data, m.data + kMatrixElements,
                       [](double element) { return std::fabs(element) <= FLT_MAX; });
}

} // namespace

// The inverse is computed in double, so that a regular matrix is never refused because its
// determinant leaves the range of a float.  It is computed on the numbers stored in the file's
// own order, row by row: the same arithmetic on the transpose rounds differently in the last
// bits, and a file would then give the ray caster other float elements, and other pictures, than
// it always has.
std::optional<Registration> readRegistrationMatrix(const std::string& text, const char* path,
                                                   const Matrix4d& unread) {
    std::istringstream in(text);
    Matrix4d floatingToReference = unread;
    const int numbersRead = readMatrixNumbers(in, floatingToReference);
    echoRegistrationMatrix(floatingToReference);
    // A short file still gives a usable matrix, but not necessarily the intended one.
    if (numbersRead < kMatrixElements) {
        std::cerr << "Registration matrix file " << path << " holds only " << numbersRead
                  << " of 16 numbers: the other elements keep the identity's values" << std::endl;
    }
    const Registration registration{transposed(transposed(floatingToReference).inverse()),
                                    floatingToReference};
    if (const std::optional<Refusal> refusal = registrationRefusal(registration)) {
        std::cerr << refusal->reason << std::endl;
        return std::nullopt;
    }
    return registration;
}

// Written through a fresh stream so that whatever formatting flags std::cout carries, every
// number comes out in the default float format (%g-like).
void echoRegistrationMatrix(const Matrix4d& floatingToReference) {
    std::ostringstream text;
    text << "Co-register matrix\n";
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            text << static_cast<float>(floatingToReference.at(column, row)) << ' ';
        }
        text << '\n';
    }
    std::cout << text.str() << std::flush;
}

// The ray caster samples the floating volume through referenceToFloating: a matrix of infinite
// or NaN elements would make that volume vanish without a word.  An inverse is computed as the
// adjugate divided by the determinant, so a singular matrix leaves such elements in it.
std::optional<Refusal> registrationRefusal(const Registration& registration) {
    if (!isFinite(registration.floatingToReference) ||
        !isFinite(registration.referenceToFloating)) {
        return refused("Registration matrix is not invertible!");
    }
    if (!fitsInFloat(registration.floatingToReference) ||
        !fitsInFloat(registration.referenceToFloating)) {
        return refused("Registration matrix or its inverse does not fit in single precision!");
    }
    return accepted();
}
