#include "dicom/sliceCopies.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

namespace {

// Files are compared a piece at a time, so that two that differ early are not read whole.
const size_t kPieceBytes = 1 << 16;

// Whether two files hold the same bytes; a file that cannot be read copies none.
bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream first(a, std::ios::binary | std::ios::ate);
    std::ifstream second(b, std::ios::binary | std::ios::ate);
    if (!first || !second || first.tellg() != second.tellg())
        return false;
    first.seekg(0);
    second.seekg(0);
    std::vector<char> left(kPieceBytes);
    std::vector<char> right(kPieceBytes);
    while (first && second) {
        first.read(left.data(), kPieceBytes);
        second.read(right.data(), kPieceBytes);
        if (first.gcount() != second.gcount() ||
            std::memcmp(left.data(), right.data(), size_t(first.gcount())) != 0)
            return false;
    }
    return first.eof() && second.eof();
}

} // namespace

void leaveOutSliceCopies(const std::string& folder, std::vector<SliceHeader>* slices) {
    // Copies hold the same text, so their positions are equal to the last bit.
    std::map<std::array<double, 3>, std::vector<size_t>> keptAt;
    std::vector<bool> copies(slices->size(), false);
    size_t leftOut = 0;
    std::string example;
    for (size_t i = 0; i < slices->size(); ++i) {
        const SliceHeader& slice = (*slices)[i];
        if (!slice.position)
            continue;
        std::vector<size_t>& here = keptAt[*slice.position];
        const auto original = std::find_if(here.begin(), here.end(), [&](size_t k) {
            return sameBytes((*slices)[k].file, slice.file);
        });
        if (original == here.end()) {
            here.push_back(i);
            continue;
        }
        copies[i] = true;
        if (leftOut++ == 0)
            example = slice.file + " (the bytes of " + (*slices)[*original].file + ")";
    }
    if (leftOut == 0)
        return;
    std::cerr << "Left out " << leftOut << " file(s) of " << folder
              << " that copy a slice of another file, such as " << example << std::endl;
    std::vector<SliceHeader> kept;
    for (size_t i = 0; i < slices->size(); ++i)
        if (!copies[i])
            kept.push_back(std::move((*slices)[i]));
    *slices = std::move(kept);
}
