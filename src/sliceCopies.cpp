/*
 * Removes from a list of slices those whose file repeats, byte for byte, an earlier file at the
 * same position. The first of each set stays, the order of the rest is kept, and one line on
 * standard error gives the number left out with one example.
 */
#include "sliceCopies.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

namespace {

// Whether two files hold the same bytes; a file that cannot be read is the same as none.
bool sameBytes(const std::string& a, const std::string& b) {
    // Opening at the end makes tellg() give the file's size, so files of different sizes are told
    // apart without reading them.
    std::ifstream first(a, std::ios::binary | std::ios::ate);
    std::ifstream second(b, std::ios::binary | std::ios::ate);
    if (!first || !second || first.tellg() != second.tellg())
        return false;
    first.seekg(0);
    second.seekg(0);
    std::array<char, 1 << 16> left;
    std::array<char, 1 << 16> right;
    // The last read comes up short and ends the loop after its bytes are compared. A file of
    // exactly 65536 bytes takes two rounds, one of 65536 bytes and one of 0.
    while (first && second) {
        first.read(left.data(), left.size());
        second.read(right.data(), right.size());
        if (first.gcount() != second.gcount() ||
            std::memcmp(left.data(), right.data(), size_t(first.gcount())) != 0)
            return false;
    }
    // A read error also ends the loop, but without the end-of-file mark, and so counts as
    // different.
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
        // A slice without a position is never compared and stays in the list.
        if (!slice.position)
            continue;
        // Grouping by position means that file contents are read only where positions coincide.
        // Different files at one position are all kept, each as a candidate for later comparisons.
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
    // Closes the gaps in place: with only slice 1 of 4 a copy, slice 2 moves to 1, slice 3 to 2,
    // and the list shrinks to 3. The test below avoids moving an element onto itself.
    size_t kept = 0;
    for (size_t i = 0; i < slices->size(); ++i) {
        if (copies[i])
            continue;
        if (kept != i)
            (*slices)[kept] = std::move((*slices)[i]);
        ++kept;
    }
    slices->resize(kept);
}
