#include "registrationMatrixFile.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sys/stat.h>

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

// A folder opens as a stream on Linux but holds no numbers: treat it as no file at all.
bool isReadableFile(const char* path) {
    struct stat info;
    return path != nullptr && stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

// Four lines of storage elements 4i to 4i + 3, which is the file's own row order.  Written
// through a fresh stream so that whatever formatting flags std::cout carries, every number
// comes out in the default float format (%g-like).
void echoMatrix(const vmath::Matrix4f& matrix) {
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

// The ray caster samples the floating volume through this inverse: a matrix of infinite or
// NaN elements would make that volume vanish without a word.  A determinant that is zero or
// overflowed also rules the inverse out, since dividing by an infinite determinant leaves
// finite but meaningless zeros.
bool isUsableInverse(float det, const vmath::Matrix4f& inverse) {
    if (det == 0.0f || !std::isfinite(det)) {
        return false;
    }
    for (float element : inverse.data) {
        if (!std::isfinite(element)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<RegistrationMatrix> readRegistrationMatrixFile(const char* path,
                                                             const vmath::Matrix4f& unread) {
    std::ifstream file;
    if (isReadableFile(path)) {
        file.open(path);
    }
    if (!file.is_open()) {
        std::cerr << "Matrix not found!" << std::endl;
        return std::nullopt;
    }
    vmath::Matrix4f matrix = unread;
    const int numbersRead = readMatrixElements(file, matrix);
    echoMatrix(matrix);
    file.close();
    // A short file still gives a usable matrix, but not necessarily the intended one.
    if (numbersRead < kMatrixElements) {
        std::cerr << "Registration matrix file holds only " << numbersRead
                  << " of 16 numbers: the other elements keep the identity's values" << std::endl;
    }

    const vmath::Matrix4f inverse = matrix.inverse();
    if (!isUsableInverse(matrix.det(), inverse)) {
        std::cerr << "Registration matrix is not invertible!" << std::endl;
        return std::nullopt;
    }
    return RegistrationMatrix{matrix, inverse};
}
