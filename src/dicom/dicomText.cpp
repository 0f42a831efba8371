/*
 * Strips spaces and NULs from both ends of a value.
 */
#include "dicom/dicomText.h"

std::string trimmedText(const std::string& value) {
    // The explicit length keeps the NUL in the set.
    const std::string padding(" \0", 2);
    const size_t first = value.find_first_not_of(padding);
    if (first == std::string::npos)
        return {};
    return value.substr(first, value.find_last_not_of(padding) - first + 1);
}
