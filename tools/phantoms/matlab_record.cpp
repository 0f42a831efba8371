/*
 * Writes MATLAB level 4 records into a string, number by number, in a chosen byte order and
 * precision. matlabVector joins the header, the name and the values, and matlabTransform sets two
 * such records back to back. The type word in the header and the encoding of the values come from
 * the same layout, so they agree.
 */
#include "matlab_record.h"

#include <cstdint>
#include <cstring>

namespace quorlyn_fixture {

namespace {

// `value` must be a single number, as the reversal runs over its whole size: the 32-bit word 10 is
// 0A 00 00 00 in little and 00 00 00 0A in big endian.
void append(std::string* bytes, const void* value, size_t size, MatlabByteOrder order) {
    std::string word(static_cast<const char*>(value), size);
    // The machines the tests run on are little-endian.
    if (order == MatlabByteOrder::Big) {
        word.assign(word.rbegin(), word.rend());
    }
    *bytes += word;
}

void appendWord(std::string* bytes, int32_t word, MatlabByteOrder order) {
    append(bytes, &word, sizeof word, order);
}

void appendValue(std::string* bytes, double value, const MatlabLayout& layout) {
    if (layout.precision == MatlabPrecision::Single) {
        const float single = static_cast<float>(value);
        append(bytes, &single, sizeof single, layout.order);
    } else {
        append(bytes, &value, sizeof value, layout.order);
    }
}

// MOPT: M 0 little or 1 big endian, P 0 double or 1 single.
int typeWord(const MatlabLayout& layout) {
    // Little-endian doubles give 0, big-endian singles 1010.
    return (layout.order == MatlabByteOrder::Big ? 1000 : 0) +
           (layout.precision == MatlabPrecision::Single ? 10 : 0);
}

} // namespace

std::string matlabHeader(const MatlabLayout& layout, int type, int rows, int columns, int imaginary,
                         int nameLength) {
    std::string bytes;
    for (int word : {type, rows, columns, imaginary, nameLength}) {
        appendWord(&bytes, word, layout.order);
    }
    return bytes;
}

std::string matlabVector(const std::string& name, const std::vector<double>& values,
                         const MatlabLayout& layout) {
    // The length counts the closing NUL, so "fixed" has 6. Four doubles under that name take 20 +
    // 6 + 32 = 58 bytes.
    const int nameLength = static_cast<int>(name.size()) + 1;
    std::string bytes =
        matlabHeader(layout, typeWord(layout), static_cast<int>(values.size()), 1, 0, nameLength);
    bytes += name;
    bytes += '\0';
    for (double value : values) {
        appendValue(&bytes, value, layout);
    }
    return bytes;
}

std::string matlabTransform(const std::string& type, const std::vector<double>& parameters,
                            const std::vector<double>& fixed, const MatlabLayout& layout) {
    // Nothing separates the records; a reader finds the second from the lengths in the first one's
    // header.
    return matlabVector(type, parameters, layout) + matlabVector("fixed", fixed, layout);
}

} // namespace quorlyn_fixture
