/*
 * Parses a whole token as a finite double, or gives nothing.
 */
#include "base/finiteNumber.h"

#include <charconv>
#include <cmath>

std::optional<double> finiteNumber(const std::string& token) {
    // from_chars takes no leading '+'.
    const size_t start = !token.empty() && token[0] == '+' ? 1 : 0;
    double value = 0.0;
    const char* end = token.data() + token.size();
    const std::from_chars_result read = std::from_chars(token.data() + start, end, value);
    // Text left over, as in "12abc", fails; "inf" parses but is not finite.
    if (token.empty() || read.ec != std::errc() || read.ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}
