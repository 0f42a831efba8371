#include "dicom/sliceOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <sstream>

namespace {

using Vector = std::array<double, 3>;

Vector cross(const Vector& a, const Vector& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vector& a, const Vector& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vector minus(const Vector& a, const Vector& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

double length(const Vector& a) {
    return std::sqrt(dot(a, a));
}

// The unit normal of the slices; nothing when the row and column directions are parallel.
std::optional<Vector> normalOf(const SliceHeader& slice) {
    const std::array<double, 6>& o = *slice.orientation;
    const Vector normal = cross({o[0], o[1], o[2]}, {o[3], o[4], o[5]});
    const double norm = length(normal);
    if (!(norm > 0.5))
        return std::nullopt;
    return Vector{normal[0] / norm, normal[1] / norm, normal[2] / norm};
}

void refuse(const std::string& folder, const std::string& reason) {
    std::cerr << "Cannot stack the slices of " << folder << ": " << reason << std::endl;
}

std::string millimetres(double value) {
    std::ostringstream text;
    text << value << " mm";
    return text.str();
}

// How many slices share each position, for the slices in order along the normal.
std::vector<size_t> slicesPerPosition(const std::vector<double>& along) {
    std::vector<size_t> counts;
    for (size_t i = 0; i < along.size(); ++i) {
        if (i > 0 && along[i] - along[i - 1] < kSamePosition)
            ++counts.back();
        else
            counts.push_back(1);
    }
    return counts;
}

// The first two files at the first position that holds several, as the line's example: the
// files a user opens to tell echoes apart from a slice saved twice.
std::string firstSharedPair(const std::vector<SliceHeader>& slices,
                            const std::vector<size_t>& counts) {
    size_t first = 0;
    for (const size_t count : counts) {
        if (count > 1)
            return ", such as " + slices[first].file + " and " + slices[first + 1].file;
        first += count;
    }
    return {};
}

std::string sharedPositions(const std::vector<SliceHeader>& slices,
                            const std::vector<size_t>& counts) {
    const size_t most = *std::max_element(counts.begin(), counts.end());
    const bool even =
        std::all_of(counts.begin(), counts.end(), [&](size_t c) { return c == most; });
    std::ostringstream text;
    if (even)
        text << most << " groups of " << counts.size() << " slices at the same positions";
    else
        text << "up to " << most << " slices at one of " << counts.size() << " positions";
    text << firstSharedPair(slices, counts) << " (several echoes, phases or time points?)";
    return text.str();
}

// The step between most neighbouring slices: the median, which a missing slice or two do not
// move.
double usualStep(const std::vector<double>& along) {
    std::vector<double> steps;
    for (size_t i = 1; i < along.size(); ++i)
        steps.push_back(along[i] - along[i - 1]);
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    return steps[steps.size() / 2];
}

// The first step that does not fit an evenly spaced stack along the normal, as a line's reason;
// empty when every step fits.
std::string unevenStep(const std::vector<SliceHeader>& slices, const Vector& normal, double usual) {
    const double tolerance = std::max(kStepTolerance * usual, kPositionRounding);
    for (size_t i = 1; i < slices.size(); ++i) {
        const Vector step = minus(*slices[i].position, *slices[i - 1].position);
        const double along = dot(step, normal);
        const Vector aside = minus(step, {along * normal[0], along * normal[1], along * normal[2]});
        const std::string between = " between " + slices[i - 1].file + " and " + slices[i].file;
        if (length(aside) > tolerance)
            return "the positions leave the slice normal by " + millimetres(length(aside)) +
                   between + " (a tilted gantry?)";
        if (std::fabs(along - usual) > tolerance)
            return "a step of " + millimetres(along) + " where the slices are " +
                   millimetres(usual) + " apart" + between + " (a missing slice?)";
    }
    return {};
}

} // namespace

std::optional<double> orderSlices(const std::string& folder, std::vector<SliceHeader>* slices) {
    const std::optional<Vector> normal = normalOf(slices->front());
    if (!normal) {
        refuse(folder, "the row and column directions of " + slices->front().file +
                           " give no slice normal");
        return std::nullopt;
    }
    auto alongNormal = [&](const SliceHeader& s) { return dot(*s.position, *normal); };
    std::stable_sort(slices->begin(), slices->end(),
                     [&](const SliceHeader& a, const SliceHeader& b) {
                         return alongNormal(a) < alongNormal(b);
                     });
    std::vector<double> along;
    for (const SliceHeader& s : *slices)
        along.push_back(alongNormal(s));
    const std::vector<size_t> counts = slicesPerPosition(along);
    if (counts.size() != slices->size()) {
        refuse(folder, sharedPositions(*slices, counts));
        return std::nullopt;
    }
    const std::string uneven = unevenStep(*slices, *normal, usualStep(along));
    if (!uneven.empty()) {
        refuse(folder, uneven);
        return std::nullopt;
    }
    // The mean step: rounding of the single positions averages out over the stack.
    return (along.back() - along.front()) / static_cast<double>(along.size() - 1);
}
