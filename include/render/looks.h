#pragma once

#include <optional>
#include <string>
#include <vector>

class ValueDistribution;

// A look: how a volume's real values (after its rescale) become colour and opacity, as the
// common viewers' presets hold it: two piecewise-linear functions of the real value, a colour
// and an opacity per millimetre of the ray.  A look never depends on how the samples were
// stored.
enum class LookName {
    Equalized, // the equalized grey ramp with its noise threshold: the picture of old
    Auto,      // by the volume's Modality
    CtBone,    // bone opaque and near white, soft tissue faint (Hounsfield units)
    CtSoft,    // skin and soft tissue as the visible surfaces (Hounsfield units)
    Mr,        // the background noise invisible, tissue in warm grey
    Pet,       // low activity invisible, uptake opaque in hot iron
    Dose,      // shells at 50, 80, 95 and 100 % of the largest dose
};

// The names a user gives: "equalized", "auto", "ct-bone", "ct-soft", "mr", "pet", "dose".
const char* nameOf(LookName look);
std::optional<LookName> lookNamed(const std::string& name);
// Every name in the order above, separated by ", ".
std::string lookNames();
// Why `name` is refused: "unknown look 'NAME' (one of equalized, auto, ...)".
std::string unknownLook(const std::string& name);

// The look `auto` chooses for a Modality (the element's text without its padding): CT bone for
// CT, PET for PT and NM, dose for RTDOSE, MR for MR and anything else.
LookName lookForModality(const std::string& modality);

// The look itself, for any name but Equalized and Auto.
struct ColourPoint {
    double value;
    float red, green, blue;
};
struct OpacityPoint {
    double value;
    float opacity; // per millimetre of the ray, 0 .. 1
};
struct Look {
    std::vector<ColourPoint> colours;    // by rising value, at least one
    std::vector<OpacityPoint> opacities; // by rising value, at least one

    // The functions' values; beyond the first or last point the end point holds.
    void colourAt(double value, float rgb[3]) const;
    float opacityAt(double value) const;
    // The smallest real value at which the opacity is above zero; the last point's value when
    // it is zero everywhere.
    double opacityStart() const;
};

// The look of `name` (neither Equalized nor Auto) for a volume whose values are distributed as
// `values` says: the CT looks are fixed in Hounsfield units, the others follow the volume.
Look lookFor(LookName name, const ValueDistribution& values);
