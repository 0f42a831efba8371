#include "render/colourMaps.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct Named {
    ColourMap map;
    const char* name;
};

const std::array<Named, 4> kNames = {{
    {ColourMap::Grey, "grey"},
    {ColourMap::Tint, "tint"},
    {ColourMap::Hot, "hot"},
    {ColourMap::Rainbow, "rainbow"},
}};

using Rgb = std::array<float, 3>;

// The same three floats as the tint that the ray-casting program once held as a constant: the
// table's entries all equal, linear filtering reads exactly these back, and the pictures of a
// tinted volume stay as they were.
const Rgb kTint = {1.0f, 0.72f, 0.38f};

float rampOver(double t, double from, double to) {
    return float(std::clamp((t - from) / (to - from), 0.0, 1.0));
}

// Red rises over the lower half, green over the upper half, blue over the top quarter.
Rgb hotIron(double t) {
    return {rampOver(t, 0.0, 0.5), rampOver(t, 0.5, 1.0), rampOver(t, 0.75, 1.0)};
}

// Blue, cyan, green, yellow, red at the quarters, linear between them.
Rgb rainbow(double t) {
    return {rampOver(t, 0.5, 0.75), std::min(rampOver(t, 0.0, 0.25), 1.0f - rampOver(t, 0.75, 1.0)),
            1.0f - rampOver(t, 0.25, 0.5)};
}

Rgb colourAt(ColourMap map, double t) {
    switch (map) {
    case ColourMap::Grey:
        return {1.0f, 1.0f, 1.0f};
    case ColourMap::Tint:
        return kTint;
    case ColourMap::Hot:
        return hotIron(t);
    case ColourMap::Rainbow:
        return rainbow(t);
    }
    return kTint;
}

} // namespace

const char* nameOf(ColourMap map) {
    for (const Named& named : kNames) {
        if (named.map == map) {
            return named.name;
        }
    }
    return "";
}

std::optional<ColourMap> colourMapNamed(const std::string& name) {
    for (const Named& named : kNames) {
        if (name == named.name) {
            return named.map;
        }
    }
    return std::nullopt;
}

std::string colourMapNames() {
    std::string names;
    for (const Named& named : kNames) {
        names += names.empty() ? "" : ", ";
        names += named.name;
    }
    return names;
}

std::string unknownColourMap(const std::string& name) {
    return "unknown colour map '" + name + "' (one of " + colourMapNames() + ")";
}

ColourMap colourMapForModality(const std::string& modality) {
    if (modality == "PT" || modality == "NM") {
        return ColourMap::Hot;
    }
    if (modality == "RTDOSE") {
        return ColourMap::Rainbow;
    }
    return ColourMap::Tint;
}

std::vector<float> colourTable(ColourMap map) {
    std::vector<float> table;
    table.reserve(size_t(kColourTableEntries) * 3);
    for (int i = 0; i < kColourTableEntries; ++i) {
        const Rgb colour = colourAt(map, (i + 0.5) / kColourTableEntries);
        table.insert(table.end(), colour.begin(), colour.end());
    }
    return table;
}

bool holdsOneColour(ColourMap map) {
    const std::vector<float> table = colourTable(map);
    for (size_t i = 3; i < table.size(); ++i) {
        if (table[i] != table[i % 3]) {
            return false;
        }
    }
    return true;
}
