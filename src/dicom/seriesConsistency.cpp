/*
 * Checks that the slices of a folder can be stacked into one volume. A first pass makes sure that
 * each slice has a single frame, a position and an orientation; a second compares each slice with
 * the first one in size, pixel format and orientation. The first problem found is reported and
 * ends the check.
 */
#include "dicom/seriesConsistency.h"

#include <cmath>
#include <iostream>
#include <sstream>

namespace {

std::string name(const SliceHeader& slice) {
    return slice.file;
}

std::string size(const SliceHeader& s) {
    return std::to_string(s.columns) + " x " + std::to_string(s.rows);
}

// Serves both as the text of a message and as the key by which formats are compared, so a field
// added here also becomes a condition for stacking.
std::string pixelFormat(const SliceHeader& s) {
    std::ostringstream text;
    text << s.samplesPerPixel << " sample(s) of " << s.bitsAllocated << " bits allocated, "
         << s.bitsStored << " stored, high bit " << s.highBit << ", "
         << (s.pixelRepresentation != 0 ? "signed" : "unsigned") << ", " << s.photometric;
    return text.str();
}

// The orientation must be present, since it is dereferenced unchecked; the six numbers are joined
// by backslashes, as in 1\0\0\0\1\0.
std::string orientation(const SliceHeader& s) {
    std::ostringstream text;
    for (size_t i = 0; i < 6; ++i)
        text << (i == 0 ? "" : "\\") << (*s.orientation)[i];
    return text.str();
}

// Both orientations must be present. Each of the six components may differ by up to the tolerance,
// so that rounding in the files doesn't split a stack.
bool sameOrientation(const SliceHeader& a, const SliceHeader& b) {
    for (size_t i = 0; i < 6; ++i) {
        if (std::fabs((*a.orientation)[i] - (*b.orientation)[i]) > kOrientationTolerance)
            return false;
    }
    return true;
}

void refuse(const std::string& folder, const std::string& reason) {
    std::cerr << "Cannot stack the slices of " << folder << ": " << reason << std::endl;
}

// The first way in which slice differs from first, as a line's reason; empty when none does.
std::string difference(const SliceHeader& first, const SliceHeader& slice) {
    if (slice.columns != first.columns || slice.rows != first.rows)
        return "slices of different sizes (" + size(first) + " in " + name(first) + ", " +
               size(slice) + " in " + name(slice) + ")";
    if (pixelFormat(slice) != pixelFormat(first))
        return "slices of different pixel formats (" + pixelFormat(first) + " in " + name(first) +
               "; " + pixelFormat(slice) + " in " + name(slice) + ")";
    if (!sameOrientation(first, slice))
        return "slices of different orientations (" + orientation(first) + " in " + name(first) +
               ", " + orientation(slice) + " in " + name(slice) + ")";
    return {};
}

// What a slice lacks to take its place in a stack; empty when it lacks nothing.
std::string missing(const SliceHeader& slice) {
    if (slice.frames != 1)
        return name(slice) + " holds " + std::to_string(slice.frames) +
               " frames, and a series of several files must hold one slice in each";
    if (!slice.position)
        return "no Image Position (Patient) in " + name(slice);
    if (!slice.orientation)
        return "no Image Orientation (Patient) in " + name(slice);
    return {};
}

} // namespace

bool slicesAgree(const std::string& folder, const std::vector<SliceHeader>& slices) {
    // This pass has to finish before the next one, which dereferences the orientation of every
    // slice it compares.
    for (const SliceHeader& slice : slices) {
        const std::string lacks = missing(slice);
        if (!lacks.empty()) {
            refuse(folder, lacks);
            return false;
        }
    }
    // The first slice is also compared with itself, which is harmless. An empty list never reaches
    // front() and counts as agreeing.
    for (const SliceHeader& slice : slices) {
        const std::string differs = difference(slices.front(), slice);
        if (!differs.empty()) {
            refuse(folder, differs);
            return false;
        }
    }
    return true;
}
