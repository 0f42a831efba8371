#include "base/textEncoding.h"

#include <algorithm>
#include <optional>

#include <iconv.h>

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";
const char kUtf16LittleEndianMark[] = "\xFF\xFE";
const char kUtf16BigEndianMark[] = "\xFE\xFF";

bool startsWith(const std::string& bytes, const char* mark) {
    return bytes.compare(0, std::char_traits<char>::length(mark), mark) == 0;
}

// MATLAB, HDF5 and DICOM files all hold zero bytes within their first kilobytes.
bool looksBinaryAfter(const std::string& bytes, size_t markLength) {
    const size_t kLookedAt = 4096;
    return bytes.find('\0', markLength) < std::min(bytes.size(), markLength + kLookedAt);
}

// The whole of `encoded` converted from `encoding` to UTF-8; nothing when it is not valid in
// that encoding (a lone surrogate, a last unit cut in half).
std::optional<std::string> utf8From(const char* encoding, const std::string& encoded) {
    const iconv_t converter = iconv_open("UTF-8", encoding);
    if (converter == iconv_t(-1)) {
        return std::nullopt;
    }
    // A UTF-16 unit becomes at most 3 bytes of UTF-8, a surrogate pair 4.
    std::string decoded(encoded.size() / 2 * 3, '\0');
    char* in = const_cast<char*>(encoded.data());
    size_t inLeft = encoded.size();
    char* out = decoded.data();
    size_t outLeft = decoded.size();
    const bool whole = iconv(converter, &in, &inLeft, &out, &outLeft) != size_t(-1);
    iconv_close(converter);
    if (!whole || inLeft != 0) {
        return std::nullopt;
    }
    decoded.resize(decoded.size() - outLeft);
    return decoded;
}

void decodeUtf16(const char* encoding, std::string* bytes) {
    const std::optional<std::string> decoded = utf8From(encoding, bytes->substr(2));
    if (decoded && decoded->find('\0') == std::string::npos) {
        *bytes = *decoded;
    }
}

} // namespace

void decodeMarkedText(std::string* bytes) {
    if (startsWith(*bytes, kUtf8Mark) && !looksBinaryAfter(*bytes, 3)) {
        bytes->erase(0, 3);
    } else if (startsWith(*bytes, kUtf16LittleEndianMark)) {
        decodeUtf16("UTF-16LE", bytes);
    } else if (startsWith(*bytes, kUtf16BigEndianMark)) {
        decodeUtf16("UTF-16BE", bytes);
    }
}
