#include "render/looks.h"

#include "render/valueDistribution.h"

#include <algorithm>
#include <array>

namespace {

struct Named {
    LookName look;
    const char* name;
};

const std::array<Named, 7> kNames = {{
    {LookName::Equalized, "equalized"},
    {LookName::Auto, "auto"},
    {LookName::CtBone, "ct-bone"},
    {LookName::CtSoft, "ct-soft"},
    {LookName::Mr, "mr"},
    {LookName::Pet, "pet"},
    {LookName::Dose, "dose"},
}};

// Linear between the two points around `value`, the end point's beyond either end.
template <typename Point, typename Blend>
void interpolate(const std::vector<Point>& points, double value, Blend blend) {
    if (value <= points.front().value) {
        blend(points.front(), points.front(), 0.0);
        return;
    }
    for (size_t i = 1; i < points.size(); ++i) {
        if (value < points[i].value) {
            const double span = points[i].value - points[i - 1].value;
            blend(points[i - 1], points[i],
                  span > 0.0 ? (value - points[i - 1].value) / span : 1.0);
            return;
        }
    }
    blend(points.back(), points.back(), 0.0);
}

// The common CT bone presets keep air and fat clear and let soft tissue through as a faint
// red veil, then rise steeply through cancellous bone, so that the first surface a ray meets
// is the bone's.  Colours from dark red through beige to white.
Look ctBone() {
    return {{{-1000.0, 0.30f, 0.10f, 0.08f},
             {40.0, 0.75f, 0.40f, 0.32f},
             {300.0, 0.92f, 0.80f, 0.62f},
             {1000.0, 0.98f, 0.96f, 0.90f},
             {3000.0, 1.0f, 1.0f, 1.0f}},
            {{-150.0, 0.0f},
             {-50.0, 0.0f},
             {40.0, 0.002f},
             {150.0, 0.004f},
             {350.0, 0.35f},
             {800.0, 0.8f},
             {3000.0, 0.85f}}};
}

// Skin first: the ramp runs through the values that the boundary of air and skin takes, so
// that the skin is the surface; soft tissue behind it is opaque, bone white.
Look ctSoft() {
    return {{{-600.0, 0.55f, 0.28f, 0.20f},
             {-100.0, 0.88f, 0.64f, 0.52f},
             {40.0, 0.86f, 0.56f, 0.46f},
             {300.0, 0.93f, 0.84f, 0.70f},
             {1000.0, 1.0f, 0.98f, 0.94f}},
            {{-600.0, 0.0f}, {-150.0, 0.35f}, {40.0, 0.55f}, {300.0, 0.6f}, {1000.0, 0.9f}}};
}

// The background of a magnitude image is noise up to about Otsu's threshold between it and
// the tissue; the ramp starts there and reaches its height at the bright end of the tissue.
Look mr(const ValueDistribution& values) {
    const double start = values.otsuThreshold();
    const double top = std::max(values.percentile(0.99), start + 1.0);
    const double knee = start + 0.25 * (top - start);
    return {{{start, 0.45f, 0.40f, 0.35f}, {top, 0.98f, 0.94f, 0.86f}},
            {{start, 0.0f}, {knee, 0.12f}, {top, 0.45f}}};
}

// Hot iron over the upper tail of the activity: most of the body lies below the 90th
// percentile of the values above zero and stays clear; uptake towards the 99.9th turns
// opaque, from dark red through yellow to white.
Look pet(const ValueDistribution& values) {
    const double start = values.percentile(0.90, true);
    const double top =
        std::max(values.percentile(0.999, true), start + 1e-6 * std::abs(start) + 1e-9);
    const auto at = [&](double t) { return start + t * (top - start); };
    return {{{at(0.0), 0.0f, 0.0f, 0.0f},
             {at(0.5), 1.0f, 0.0f, 0.0f},
             {at(0.75), 1.0f, 0.5f, 0.0f},
             {at(1.0), 1.0f, 1.0f, 1.0f}},
            {{at(0.0), 0.0f}, {at(0.15), 0.05f}, {at(1.0), 0.9f}}};
}

// Four shells about the isodose levels, each a narrow peak of opacity in the rainbow's colour
// of its level; the outer shells stay thin enough to show the inner ones.
Look dose(const ValueDistribution& values) {
    const double largest = values.largest();
    const double halfWidth = 0.02 * largest;
    struct Shell {
        double level;
        float opacity;
        float rgb[3];
    };
    const Shell shells[] = {{0.50, 0.15f, {0.1f, 0.3f, 1.0f}},
                            {0.80, 0.25f, {0.1f, 0.9f, 0.2f}},
                            {0.95, 0.45f, {1.0f, 0.85f, 0.1f}},
                            {1.00, 0.90f, {1.0f, 0.15f, 0.1f}}};
    Look look;
    look.opacities.push_back({0.0, 0.0f});
    for (const Shell& shell : shells) {
        const double centre = shell.level * largest;
        const double below = centre - halfWidth;
        const double above = std::min(centre + halfWidth, largest + halfWidth);
        look.opacities.push_back({below, 0.0f});
        look.opacities.push_back({centre, shell.opacity});
        if (shell.level < 1.0) {
            look.opacities.push_back({above, 0.0f});
        }
        look.colours.push_back({centre, shell.rgb[0], shell.rgb[1], shell.rgb[2]});
    }
    return look;
}

} // namespace

const char* nameOf(LookName look) {
    for (const Named& named : kNames) {
        if (named.look == look) {
            return named.name;
        }
    }
    return "";
}

std::optional<LookName> lookNamed(const std::string& name) {
    for (const Named& named : kNames) {
        if (name == named.name) {
            return named.look;
        }
    }
    return std::nullopt;
}

std::string lookNames() {
    std::string names;
    for (const Named& named : kNames) {
        names += names.empty() ? "" : ", ";
        names += named.name;
    }
    return names;
}

std::string unknownLook(const std::string& name) {
    return "unknown look '" + name + "' (one of " + lookNames() + ")";
}

LookName lookForModality(const std::string& modality) {
    if (modality == "CT") {
        return LookName::CtBone;
    }
    if (modality == "PT" || modality == "NM") {
        return LookName::Pet;
    }
    if (modality == "RTDOSE") {
        return LookName::Dose;
    }
    return LookName::Mr;
}

void Look::colourAt(double value, float rgb[3]) const {
    interpolate(colours, value, [&](const ColourPoint& a, const ColourPoint& b, double t) {
        rgb[0] = float(a.red + t * (b.red - a.red));
        rgb[1] = float(a.green + t * (b.green - a.green));
        rgb[2] = float(a.blue + t * (b.blue - a.blue));
    });
}

float Look::opacityAt(double value) const {
    float opacity = 0.0f;
    interpolate(opacities, value, [&](const OpacityPoint& a, const OpacityPoint& b, double t) {
        opacity = float(a.opacity + t * (b.opacity - a.opacity));
    });
    return opacity;
}

double Look::opacityStart() const {
    if (opacities.front().opacity > 0.0f) {
        return opacities.front().value;
    }
    for (size_t i = 1; i < opacities.size(); ++i) {
        if (opacities[i].opacity > 0.0f) {
            return opacities[i - 1].value;
        }
    }
    return opacities.back().value;
}

Look lookFor(LookName name, const ValueDistribution& values) {
    switch (name) {
    case LookName::CtBone:
        return ctBone();
    case LookName::CtSoft:
        return ctSoft();
    case LookName::Pet:
        return pet(values);
    case LookName::Dose:
        return dose(values);
    case LookName::Mr:
    case LookName::Equalized:
    case LookName::Auto:
        break;
    }
    return mr(values);
}
