#pragma once

#include <string>

// The bytes of `text` saved as UTF-16 in the given byte order, after that order's byte order
// mark: what Windows PowerShell 5's `>` writes (little endian).
inline std::string utf16Text(const std::u16string& text, bool littleEndian = true) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : text) {
        const char low = char(unit & 0xFF);
        const char high = char(unit >> 8);
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

// The same for a text of ASCII characters.
inline std::string utf16Text(const std::string& ascii, bool littleEndian = true) {
    return utf16Text(std::u16string(ascii.begin(), ascii.end()), littleEndian);
}
