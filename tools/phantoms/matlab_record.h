#pragma once

#include <string>
#include <vector>

// MATLAB level 4 records as ITK's binary transform files hold them, written as vnl (ITK's
// writer) writes a vector: a header of five 32-bit words (type, rows, columns, imaginary
// flag, name length), the name and its NUL, then the numbers.

namespace quorlyn_fixture {

enum class MatlabPrecision { Double, Single };
enum class MatlabByteOrder { Little, Big };

struct MatlabLayout {
    MatlabPrecision precision = MatlabPrecision::Double;
    MatlabByteOrder order = MatlabByteOrder::Little;
};

// The five header words as given, in the layout's byte order: for records a writer would not
// make.
std::string matlabHeader(const MatlabLayout& layout, int type, int rows, int columns, int imaginary,
                         int nameLength);

// `values` as a column vector named `name`.
std::string matlabVector(const std::string& name, const std::vector<double>& values,
                         const MatlabLayout& layout = MatlabLayout());

// The two records of one transform: its parameters under its type's name, then "fixed".
std::string matlabTransform(const std::string& type, const std::vector<double>& parameters,
                            const std::vector<double>& fixed,
                            const MatlabLayout& layout = MatlabLayout());

} // namespace quorlyn_fixture
