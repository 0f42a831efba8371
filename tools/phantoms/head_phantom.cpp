/*
 * Defines a head from ellipsoids, elliptic columns and an arch in patient millimetres, and samples
 * it as a CT, PET or MR volume. The shape tests feed tissueAt, which gives a point one tissue; a
 * table per modality turns that tissue into a value, and for PET the lesions are laid over it.
 * sampled averages the values over each grid cell, and the sampledHead functions add seeded noise,
 * convert to 16-bit integers and fill a DicomFixture for the caller to write. The modalities share
 * one geometry, so a change to a shape moves it in all of them.
 */
#include "head_phantom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace quorlyn_phantom {

namespace {

struct Ellipsoid {
    double centre[3];
    double semiAxes[3];
};

// Below 1 inside, 1 on the surface.
double level(const Ellipsoid& e, const double p[3]) {
    // A sum of squares, not a distance: halfway to the scalp's side, at (37, 5, 20), it is (37 /
    // 74)^2 = 0.25.
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = (p[i] - e.centre[i]) / e.semiAxes[i];
        sum += d * d;
    }
    return sum;
}

bool inside(const Ellipsoid& e, const double p[3]) {
    return level(e, p) < 1.0;
}

double distance(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// An upright elliptic cylinder between two heights.
struct Column {
    double x, y;
    double semiX, semiY;
    double bottom, top;
};

// How far out from the axis, 1 on the surface; beyond the ends counts as outside.
double radial(const Column& c, const double p[3]) {
    if (p[2] < c.bottom || p[2] > c.top) {
        // Any value of 1 or more would do, as callers compare the result with limits of at most 1.
        return 2.0;
    }
    const double dx = (p[0] - c.x) / c.semiX, dy = (p[1] - c.y) / c.semiY;
    // Unlike level, this takes the root, so the result is a fraction of the semi-axis and 0.8
    // means 80 % of the way out.
    return std::sqrt(dx * dx + dy * dy);
}

// Three ellipsoids about one centre: along each axis the semi-axes differ by 6 mm and then 7 mm,
// the thickness there of the scalp and of the bone.
const Ellipsoid kScalp = {{0.0, 5.0, 20.0}, {74.0, 94.0, 90.0}};
const Ellipsoid kSkullOuter = {{0.0, 5.0, 20.0}, {68.0, 88.0, 84.0}};
const Ellipsoid kSkullInner = {{0.0, 5.0, 20.0}, {61.0, 81.0, 77.0}};
const Ellipsoid kWhiteMatter = {{0.0, 5.0, 24.0}, {44.0, 62.0, 50.0}};
// Mirror images in x, each reaching from 4 to 14 mm off the midline. They overlap the white
// matter, so they have to be tested before it.
const Ellipsoid kVentricles[2] = {{{-9.0, 8.0, 25.0}, {5.0, 24.0, 11.0}},
                                  {{9.0, 8.0, 25.0}, {5.0, 24.0, 11.0}}};
const Ellipsoid kFace = {{0.0, -15.0, -40.0}, {62.0, 75.0, 60.0}};
const Ellipsoid kNose = {{0.0, -92.0, -15.0}, {11.0, 16.0, 26.0}};
const double kEyeCentres[2][3] = {{-32.0, -70.0, -2.0}, {32.0, -70.0, -2.0}};
const double kEyeRadius = 12.0;
// Bone leaves room round each eye: the orbit.
const double kOrbitRadius = 17.0;
// The cranium's bone ends here; below it lie the face and the jaw.
const double kSkullBase = -25.0;
// The neck goes down to -140, below the first slices of both head grids (-130 and -128), so it
// runs out of the volume instead of ending in it.
const Column kNeck = {0.0, 15.0, 48.0, 52.0, -140.0, -50.0};
const Column kTrachea = {0.0, -20.0, 8.0, 8.0, -140.0, -70.0};
const Column kSpine = {0.0, 30.0, 13.0, 13.0, -140.0, -30.0};
// The jaw's arch: an elliptic ring about (0, -15) in the axial plane, open at the back.
const double kArchCentreY = -15.0;
// Puts the front of the arch at y = -15 - 62 = -77.
const double kArchSemiX = 50.0, kArchSemiY = 62.0;

double archRadius(const double p[3]) {
    const double dx = p[0] / kArchSemiX, dy = (p[1] - kArchCentreY) / kArchSemiY;
    return std::sqrt(dx * dx + dy * dy);
}

bool inMandible(const double p[3]) {
    const double r = archRadius(p);
    return p[2] > -78.0 && p[2] < -58.0 && r > 0.86 && r < 1.0 && p[1] < 5.0;
}

// Sits directly on the jaw: height -58 belongs to the teeth and is excluded from inMandible, so
// the two share no point.
bool inTeeth(const double p[3]) {
    const double r = archRadius(p);
    return p[2] >= -58.0 && p[2] < -46.0 && r > 0.8 && r < 0.94 && p[1] < -20.0;
}

bool inEye(const double p[3]) {
    return distance(p, kEyeCentres[0]) < kEyeRadius || distance(p, kEyeCentres[1]) < kEyeRadius;
}

bool inOrbit(const double p[3]) {
    return distance(p, kEyeCentres[0]) < kOrbitRadius || distance(p, kEyeCentres[1]) < kOrbitRadius;
}

bool inBody(const double p[3]) {
    return inside(kScalp, p) || inside(kFace, p) || inside(kNose, p) || radial(kNeck, p) < 1.0;
}

// The shell between the outer and inner ellipsoids, above the base. Around an eye, bone is left
// out up to 17 mm from its centre, 5 mm beyond the eye itself.
bool inSkull(const double p[3]) {
    return p[2] > kSkullBase && inside(kSkullOuter, p) && !inside(kSkullInner, p) && !inOrbit(p);
}

// Starts 5 mm above the skull base; the layer between, inside the inner ellipsoid, falls through
// to soft tissue in tissueAt.
bool inBrain(const double p[3]) {
    return p[2] > kSkullBase + 5.0 && inside(kSkullInner, p);
}

bool inVentricle(const double p[3]) {
    return inside(kVentricles[0], p) || inside(kVentricles[1], p);
}

// The tissues the three modalities tell apart.
enum class Tissue { Air, Soft, Skull, Jaw, Teeth, Marrow, SpineCortex, Grey, White, Fluid, Eye };

// The shapes overlap, so the order of the tests is their precedence and moving one changes the
// phantom. The point (9, 8, 25) lies in a ventricle and in the white matter's ellipsoid, and comes
// out as Fluid because the ventricle is asked first.
Tissue tissueAt(const double p[3]) {
    if (!inBody(p) || radial(kTrachea, p) < 1.0) {
        return Tissue::Air;
    }
    const double spine = radial(kSpine, p);
    if (spine < 1.0) {
        // With semi-axes of 13 mm, the marrow fills the inner 10.4 mm and the cortex the remaining
        // 2.6 mm.
        return spine < 0.8 ? Tissue::Marrow : Tissue::SpineCortex;
    }
    if (inTeeth(p)) {
        return Tissue::Teeth;
    }
    if (inMandible(p)) {
        return Tissue::Jaw;
    }
    if (inEye(p)) {
        return Tissue::Eye;
    }
    if (inSkull(p)) {
        return Tissue::Skull;
    }
    if (inBrain(p)) {
        if (inVentricle(p)) {
            return Tissue::Fluid;
        }
        return inside(kWhiteMatter, p) ? Tissue::White : Tissue::Grey;
    }
    // Whatever is in the body and in none of the shapes above, such as the scalp, the muscle of
    // the neck and the rim round the eyes.
    return Tissue::Soft;
}

double hounsfieldOf(Tissue tissue) {
    // There is no default label, so a compiler can warn about a tissue added without a value here.
    // The return after the switch serves values that match no case.
    switch (tissue) {
    case Tissue::Air:
        return head::kAir;
    case Tissue::Soft:
        return head::kSoftTissue;
    case Tissue::Skull:
        return head::kSkull;
    case Tissue::Jaw:
        return 1500.0;
    case Tissue::Teeth:
        return 2600.0;
    case Tissue::Marrow:
        return 700.0;
    case Tissue::SpineCortex:
        return 1200.0;
    case Tissue::Grey:
        return 38.0;
    case Tissue::White:
        return 28.0;
    case Tissue::Fluid:
        return 5.0;
    case Tissue::Eye:
        return 12.0;
    }
    return head::kAir;
}

// In Bq/ml, the unit sampledHeadPet declares. Grey matter takes up three times as much as white,
// which is what makes the cortex stand out.
double activityOf(Tissue tissue) {
    switch (tissue) {
    case Tissue::Air:
        return 0.0;
    case Tissue::Grey:
        return 9000.0;
    case Tissue::White:
        return 3000.0;
    case Tissue::Fluid:
        return 300.0;
    case Tissue::Skull:
    case Tissue::Jaw:
    case Tissue::Teeth:
    case Tissue::SpineCortex:
        return 700.0;
    case Tissue::Marrow:
        return 2500.0;
    case Tissue::Eye:
        return 800.0;
    case Tissue::Soft:
        return head::kBodyActivity;
    }
    return 0.0;
}

// T1-like contrast: fat-rich scalp and white matter bright, fluid and cortical bone dark.
double magnitudeOf(Tissue tissue) {
    // Arbitrary units, stored without a rescale. The largest, 680, leaves wide room for noise in
    // 16 bits.
    switch (tissue) {
    case Tissue::Air:
        return 0.0;
    case Tissue::Soft:
        return 420.0;
    case Tissue::Skull:
    case Tissue::Jaw:
    case Tissue::Teeth:
    case Tissue::SpineCortex:
        return 40.0;
    case Tissue::Marrow:
        return 600.0;
    case Tissue::Grey:
        return 480.0;
    case Tissue::White:
        return 680.0;
    case Tissue::Fluid:
        return 150.0;
    case Tissue::Eye:
        return 180.0;
    }
    return 0.0;
}

// The mean of `perAxis`^3 points spread evenly over the sample's cell: a detector averages
// over its cell, and a smooth edge keeps the surfaces from showing the grid's steps.
template <typename ValueAt>
double cellMean(const Grid& grid, int i, int j, int k, int perAxis, ValueAt valueAt) {
    double centre[3];
    samplePosition(grid, i, j, k, centre);
    // step[d]: from this sample to the next one along the grid's axis d, in millimetres.
    double step[3][3];
    // At the last column, row or frame these indices lie beyond the grid; only their positions are
    // computed and no sample is read.
    const int next[3][3] = {{i + 1, j, k}, {i, j + 1, k}, {i, j, k + 1}};
    for (int d = 0; d < 3; ++d) {
        samplePosition(grid, next[d][0], next[d][1], next[d][2], step[d]);
        for (int axis = 0; axis < 3; ++axis) {
            // Turns the neighbour's position into the vector towards it, so the cell follows the
            // grid's spacing and directions, oblique ones included.
            step[d][axis] -= centre[axis];
        }
    }
    double sum = 0.0;
    for (int c = 0; c < perAxis; ++c) {
        for (int b = 0; b < perAxis; ++b) {
            for (int a = 0; a < perAxis; ++a) {
                // Fractions of a step, symmetric about the centre: perAxis 2 gives -0.25 and 0.25,
                // perAxis 3 gives -1/3, 0 and 1/3.
                const double offset[3] = {(a + 0.5) / perAxis - 0.5, (b + 0.5) / perAxis - 0.5,
                                          (c + 0.5) / perAxis - 0.5};
                double point[3];
                for (int axis = 0; axis < 3; ++axis) {
                    point[axis] = centre[axis] + offset[0] * step[0][axis] +
                                  offset[1] * step[1][axis] + offset[2] * step[2][axis];
                }
                // Values are averaged, not tissues, so a cell half in one tissue and half in
                // another gets the value midway between theirs.
                sum += valueAt(point);
            }
        }
    }
    return sum / (perAxis * perAxis * perAxis);
}

template <typename ValueAt>
std::vector<double> sampled(const Grid& grid, int perAxis, ValueAt valueAt) {
    std::vector<double> values;
    // The cast comes first so that the whole product is computed in size_t.
    values.reserve(size_t(grid.columns) * grid.rows * grid.frames);
    // Columns run fastest, then rows, then frames: the order of Pixel Data, and the one by which
    // writeSeries cuts a volume into slices.
    for (int k = 0; k < grid.frames; ++k) {
        for (int j = 0; j < grid.rows; ++j) {
            for (int i = 0; i < grid.columns; ++i) {
                values.push_back(cellMean(grid, i, j, k, perAxis, valueAt));
            }
        }
    }
    return values;
}

// Each modality a series of its own, even when two share a folder.
quorlyn_fixture::DicomFixture fixtureOn(const Grid& grid, const std::string& frame,
                                        const std::string& series) {
    quorlyn_fixture::DicomFixture fixture;
    fixture.columns = grid.columns;
    fixture.rows = grid.rows;
    fixture.frames = grid.frames;
    std::copy(grid.spacing, grid.spacing + 3, fixture.spacing);
    std::copy(grid.origin, grid.origin + 3, fixture.origin);
    std::copy(grid.directions, grid.directions + 6, fixture.directions);
    fixture.elements.push_back({0x0010, 0x0010, "PN", "PHANTOM^HEAD"});
    fixture.elements.push_back({0x0010, 0x0020, "LO", "HEAD-0001"});
    // Replaces the series UID that the fixture writes by default, which would be the same for
    // every modality.
    fixture.elements.push_back({0x0020, 0x000e, "UI", "1.2.826.0.1.3680043.9.7539.4." + series});
    // An empty frame leaves the Frame of Reference UID out of the file.
    if (!frame.empty()) {
        fixture.elements.push_back({0x0020, 0x0052, "UI", frame});
    }
    return fixture;
}

std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

} // namespace

// Only headActivity looks at these, so the lesions show in the PET and leave no trace in the CT or
// MR. They lie in the brain, the neck and the side of the face.
const Lesion kLesions[3] = {
    {{-28.0, -20.0, 50.0}, 7.0, head::kLesionActivity},
    {{32.0, -5.0, -100.0}, 8.0, 32000.0},
    {{-45.0, 0.0, -50.0}, 6.0, 25000.0},
};

const double kHeadCentre[3] = {kScalp.centre[0], kScalp.centre[1], kScalp.centre[2]};
const double kScalpSemiAxes[3] = {kScalp.semiAxes[0], kScalp.semiAxes[1], kScalp.semiAxes[2]};

// Columns, rows, frames; spacings; origin; rows towards the patient's left, columns towards
// posterior.
const Grid kHeadCtGrid = {
    128, 128, 112, {1.8, 1.8, 2.2}, {-114.3, -109.3, -130.0}, {1, 0, 0, 0, 1, 0}};
const Grid kHeadPetGrid = {
    64, 64, 62, {4.0, 4.0, 4.0}, {-125.0, -120.0, -128.0}, {1, 0, 0, 0, 1, 0}};

Grid coarserGrid(const Grid& grid, int factor) {
    Grid coarse = grid;
    // The division drops the remainder, and at least one sample is kept. factor must not be 0.
    coarse.columns = uint16_t(std::max(1, grid.columns / factor));
    coarse.rows = uint16_t(std::max(1, grid.rows / factor));
    coarse.frames = uint16_t(std::max(1, grid.frames / factor));
    const int counts[3] = {grid.columns, grid.rows, grid.frames};
    const int coarseCounts[3] = {coarse.columns, coarse.rows, coarse.frames};
    // The same first and last sample centres along each axis.
    for (int axis = 0; axis < 3; ++axis) {
        // Spacing is stretched by intervals, not by counts: the CT's 128 columns at factor 4
        // become 32, with spacing 1.8 * 127 / 31 = 7.37 and not 7.2. A single sample has no
        // interval, so it keeps the old spacing and avoids a division by zero.
        coarse.spacing[axis] = coarseCounts[axis] > 1 ? grid.spacing[axis] * (counts[axis] - 1) /
                                                            (coarseCounts[axis] - 1)
                                                      : grid.spacing[axis];
    }
    return coarse;
}

double headHounsfield(const double point[3]) {
    return hounsfieldOf(tissueAt(point));
}

double headActivity(const double point[3]) {
    // A lesion takes the place of the tissue's activity and is not added to it. Its surface does
    // not count as inside.
    for (const Lesion& lesion : kLesions) {
        if (distance(point, lesion.centre) < lesion.radius) {
            return lesion.activity;
        }
    }
    return activityOf(tissueAt(point));
}

double headMagnitude(const double point[3]) {
    return magnitudeOf(tissueAt(point));
}

quorlyn_fixture::DicomFixture sampledHeadCt(const Grid& grid, CtStorage storage,
                                            double noiseHounsfield, unsigned seed,
                                            const std::string& frame) {
    // The generator is local and drawn from once per sample in storage order, so the same seed and
    // grid repeat the same noise.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, noiseHounsfield);
    const std::vector<double> hounsfield = sampled(grid, 2, headHounsfield);
    quorlyn_fixture::DicomFixture fixture = fixtureOn(grid, frame, "1");
    fixture.sopClassUid = quorlyn_fixture::kCtImageStorage;
    fixture.modality = "CT";
    fixture.sliceSpacing = quorlyn_fixture::SliceSpacing::FrameTime;
    fixture.elements.push_back({0x0008, 0x103e, "LO", "Head CT phantom"});
    fixture.elements.push_back({0x0028, 0x1053, "DS", "1"});
    if (storage == CtStorage::UnsignedWithIntercept) {
        std::vector<uint16_t> stored;
        // Stored value = HU + 1024, undone by the intercept of -1024: grey matter at 38 HU is
        // stored as 1062 before noise. The clamp keeps it within 12 bits, which bitsStored and
        // highBit declare.
        for (double value : hounsfield) {
            stored.push_back(
                uint16_t(std::clamp(std::lround(value + noise(random) + 1024.0), 0L, 4095L)));
        }
        fixture.bitsStored = 12;
        fixture.highBit = 11;
        fixture.pixelBytes = quorlyn_fixture::littleEndianWords(stored);
        fixture.elements.push_back({0x0028, 0x1052, "DS", "-1024"});
    } else {
        std::vector<int16_t> stored;
        // The limits cover the same range as the unsigned form, -1024 to 4095 - 1024 = 3071, but
        // the values are stored as they are, so the intercept is 0. Bits stored stay at the
        // fixture's 16.
        for (double value : hounsfield) {
            stored.push_back(
                int16_t(std::clamp(std::lround(value + noise(random)), -1024L, 3071L)));
        }
        fixture.pixelRepresentation = 1;
        fixture.pixelBytes = quorlyn_fixture::littleEndianWords(stored);
        fixture.elements.push_back({0x0028, 0x1052, "DS", "0"});
    }
    return fixture;
}

quorlyn_fixture::DicomFixture sampledHeadPet(const Grid& grid, unsigned seed,
                                             const std::string& frame) {
    std::mt19937 random(seed);
    std::normal_distribution<double> relative(0.0, 0.08);
    // Twenty-seven points per cell, against eight for CT and MR.
    std::vector<double> activity = sampled(grid, 3, headActivity);
    for (double& value : activity) {
        // The noise is proportional to the activity, so air stays exactly 0. The clamp catches a
        // rare draw below -1, which would give a negative activity.
        value = std::max(0.0, value * (1.0 + relative(random)));
    }
    const double largest = *std::max_element(activity.begin(), activity.end());
    // Maps the largest value, noise included, to 60000, which fits in 16 bits; a maximum of 30000
    // gives slope 0.5 and stores 9000 as 18000. It must therefore follow the noise loop. The floor
    // of 1.0 keeps the slope above zero for a volume without activity.
    const double slope = std::max(largest, 1.0) / 60000.0;
    std::vector<uint16_t> stored;
    for (double value : activity) {
        stored.push_back(uint16_t(std::lround(value / slope)));
    }
    quorlyn_fixture::DicomFixture fixture = fixtureOn(grid, frame, "2");
    fixture.sopClassUid = "1.2.840.10008.5.1.4.1.1.128";
    fixture.modality = "PT";
    fixture.sliceSpacing = quorlyn_fixture::SliceSpacing::FrameTime;
    fixture.pixelBytes = quorlyn_fixture::littleEndianWords(stored);
    fixture.elements.push_back({0x0008, 0x103e, "LO", "Head PET phantom"});
    fixture.elements.push_back({0x0028, 0x1052, "DS", "0"});
    fixture.elements.push_back({0x0028, 0x1053, "DS", decimal(slope)});
    fixture.elements.push_back({0x0054, 0x1001, "CS", "BQML"});
    return fixture;
}

quorlyn_fixture::DicomFixture sampledHeadMr(const Grid& grid, double noiseSigma, unsigned seed,
                                            const std::string& frame) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, noiseSigma);
    const std::vector<double> signal = sampled(grid, 2, headMagnitude);
    std::vector<uint16_t> stored;
    for (double value : signal) {
        // Noise goes into both parts of a complex signal before its magnitude is taken, as in a
        // scanner. The result cannot be negative, and air gets a positive background instead of
        // noise about zero.
        const double real = value + noise(random), imaginary = noise(random);
        stored.push_back(uint16_t(std::lround(std::hypot(real, imaginary))));
    }
    // SOP class and slice spacing stay at the fixture's defaults, which are those for MR.
    quorlyn_fixture::DicomFixture fixture = fixtureOn(grid, frame, "3");
    fixture.modality = "MR";
    fixture.pixelBytes = quorlyn_fixture::littleEndianWords(stored);
    fixture.elements.push_back({0x0008, 0x103e, "LO", "Head MR phantom"});
    return fixture;
}

// Gives each slice its own SOP Instance UID in place of the fixture's fixed one, and an Instance
// Number counted from 1: slice 0 of tag 2 ends in .2.1. Series that are used together need
// different tags, or their UIDs collide.
std::vector<quorlyn_fixture::Element> instanceOfSlice(const std::string& seriesTag, size_t slice) {
    return {{0x0008, 0x0018, "UI",
             "1.2.826.0.1.3680043.9.7539.3." + seriesTag + "." + std::to_string(slice + 1)},
            {0x0020, 0x0013, "IS", std::to_string(slice + 1)}};
}

} // namespace quorlyn_phantom
