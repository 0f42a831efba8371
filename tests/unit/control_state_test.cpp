// The key table and the mouse: what each key and drag does to the control state, its bounds,
// and what reaches the renderer and the console.  No GL context is needed: the renderer only takes
// the volumes.

#include "memory_volume.h"
#include "render_test_access.h"
#include "viewer/controlState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using Access = quorRender3DTestAccess;
using quorlyn_test::MemoryVolume;

namespace {

const uint16_t kReferenceWidth = 48;

// A reference volume 48 samples wide whose values run from `smallest` to `largest`.
MemoryVolume referenceRecord(int smallest, int largest) {
    std::vector<int> values(size_t(kReferenceWidth) * 20 * 10, smallest);
    values.back() = largest;
    return MemoryVolume({kReferenceWidth, 20, 10}, 16, values);
}

class Controls : public testing::Test {
  protected:
    explicit Controls(int smallest = 0, int largest = 100)
        : reference(referenceRecord(smallest, largest)),
          floating({4, 4, 4}, 16, std::vector<int>(64, 7)) {
        renderer.setAcquisition(reference.get(), floating.get());
    }

    // Types every key of `keys` and returns what they printed.
    std::string type(const std::string& keys, ControlState& state) {
        testing::internal::CaptureStdout();
        for (char key : keys) {
            state.applyKey(static_cast<unsigned char>(key));
        }
        return testing::internal::GetCapturedStdout();
    }
    std::string type(const std::string& keys) { return type(keys, controls()); }

    ControlState& controls() {
        if (!m_controls) {
            m_controls = std::make_unique<ControlState>(renderer);
        }
        return *m_controls;
    }
    const ControlState::Values& values() { return controls().values(); }

    MemoryVolume reference;
    MemoryVolume floating;
    quorRender3D renderer;

  private:
    std::unique_ptr<ControlState> m_controls;
};

TEST_F(Controls, StartWhereTheRendererStarts) {
    const ControlState::Values& v = values();

    EXPECT_EQ(v.spin_x, 0.0f);
    EXPECT_EQ(v.spin_y, 0.0f);
    EXPECT_EQ(v.spin_z, 0.0f);
    EXPECT_EQ(v.threshold, 23);
    EXPECT_EQ(v.blender, 0.5f);
    EXPECT_EQ(v.slice_x, 0);
}

// The last line of what the keys printed, without its newline.
std::string lastLine(const std::string& out) {
    const size_t end = out.find_last_of('\n');
    const size_t begin = out.find_last_of('\n', end == 0 ? std::string::npos : end - 1);
    return out.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin + 1));
}

struct KeyCase {
    const char* name;
    std::string keys;
    ControlState::Values expected;
    const char* lastLine; // of the keys' console output
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyTable : public Controls, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, ChangesTheStateAsTheTableSays) {
    const std::string out = type(GetParam().keys);
    const ControlState::Values& v = values();
    const ControlState::Values& e = GetParam().expected;

    EXPECT_EQ(v.spin_x, e.spin_x);
    EXPECT_EQ(v.spin_y, e.spin_y);
    EXPECT_EQ(v.spin_z, e.spin_z);
    EXPECT_EQ(v.threshold, e.threshold);
    EXPECT_EQ(v.blender, e.blender);
    EXPECT_EQ(v.slice_x, e.slice_x);
    EXPECT_EQ(lastLine(out), GetParam().lastLine);
}

std::string times(int count, const std::string& keys) {
    std::string typed;
    for (int i = 0; i < count; ++i) {
        typed += keys;
    }
    return typed;
}

// Values: spin_x, spin_y, spin_z, threshold, blender, slice_x.
INSTANTIATE_TEST_SUITE_P(
    Controls, KeyTable,
    testing::Values(
        KeyCase{"angles", "wwsqqqeaddd", {5, 10, -10, 23, 0.5f, 0}, "blender: 0.5"},
        KeyCase{"upper_case_acts_alike", "WQADBO+", {5, 5, 0, 24, 0.6f, 1}, "blender: 0.6"},
        KeyCase{"angles_are_not_wrapped", times(73, "w"), {365, 0, 0, 23, 0.5f, 0}, "blender: 0.5"},
        KeyCase{"r_undoes_every_turn_only",
                "wqa++bo"
                "r",
                {0, 0, 0, 25, 0.6f, 1},
                "blender: 0.6"},
        KeyCase{"threshold_stops_at_zero", times(25, "-"), {0, 0, 0, 0, 0.5f, 0}, "blender: 0.5"},
        KeyCase{"threshold_from_zero", times(25, "-") + "+", {0, 0, 0, 1, 0.5f, 0}, "blender: 0.5"},
        KeyCase{"threshold_stops_at_the_largest_value",
                times(80, "+"),
                {0, 0, 0, 100, 0.5f, 0},
                "blender: 0.5"},
        KeyCase{"first_minus_after_the_ceiling_counts",
                times(80, "+") + "-",
                {0, 0, 0, 99, 0.5f, 0},
                "blender: 0.5"},
        KeyCase{"five_b_give_exactly_one", "bbbbb", {0, 0, 0, 23, 1.0f, 0}, "blender: 1"},
        KeyCase{"blender_stops_at_one", "bbbbbbb", {0, 0, 0, 23, 1.0f, 0}, "blender: 1"},
        // The float rounding of each step leaves 0x1.19999ap-26, printed as 1.63913e-08.
        KeyCase{"five_n_leave_a_remainder",
                "nnnnn",
                {0, 0, 0, 23, 0x1.19999ap-26f, 0},
                "blender: 1.63913e-08"},
        KeyCase{"sixth_n_gives_zero", "nnnnnn", {0, 0, 0, 23, 0.0f, 0}, "blender: 0"},
        KeyCase{"p_at_zero_keeps_zero", "p", {0, 0, 0, 23, 0.5f, 0}, "blender: 0.5"},
        KeyCase{"o_stops_at_the_reference_width",
                times(kReferenceWidth + 3, "o"),
                {0, 0, 0, 23, 0.5f, kReferenceWidth},
                "blender: 0.5"},
        KeyCase{"p_comes_back", "ooop", {0, 0, 0, 23, 0.5f, 2}, "blender: 0.5"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(Controls, EveryHandledKeyPrintsOneLineAndOtherKeysNothing) {
    for (char key : std::string("+-wsqeadrbnopWSQEADRBNOP")) {
        EXPECT_EQ(type(std::string(1, key)).find('\n'), std::string("blender: 0.5\n").size() - 1)
            << "key " << key;
    }
    for (char key : std::string("xzZ1 =.\t")) {
        ControlState& state = controls();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(state.applyKey(static_cast<unsigned char>(key))) << "key " << key;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "key " << key;
    }
}

bool sameMatrix(const vmath::Matrix4f& a, const vmath::Matrix4f& b) {
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

// Any key pushes every value, so the renderer holds the whole state after each.
TEST_F(Controls, EveryKeyPushesTheWholeStateIntoTheRenderer) {
    type("wwqdoob");
    type("+");

    EXPECT_TRUE(sameMatrix(Access::rotation(renderer),
                           vmath::Matrix4f::createRotationAroundAxis(10, 5, -5)));
    EXPECT_EQ(Access::clip(renderer).xLeft, -1.0f + 2.0f * 2 / kReferenceWidth);
    EXPECT_EQ(Access::blender(renderer), 0.6f);
}

TEST_F(Controls, OFromZeroMovesTheLeftBoundOneSampleIn) {
    type("o");

    EXPECT_EQ(Access::clip(renderer).xLeft, -1.0f + 2.0f / kReferenceWidth);
}

// Reference volumes whose values all lie below the usual start threshold start at their
// smallest value (within 0 .. their largest), as the renderer does.
struct StartCase {
    int smallest;
    int largest;
    int threshold;
};

class LowVolume : public Controls, public testing::WithParamInterface<StartCase> {
  protected:
    LowVolume() : Controls(GetParam().smallest, GetParam().largest) {}
};

TEST_P(LowVolume, ThresholdStartsWithinTheVolumesValues) {
    EXPECT_EQ(values().threshold, GetParam().threshold);
}

INSTANTIATE_TEST_SUITE_P(Controls, LowVolume,
                         testing::Values(StartCase{5, 20, 5}, StartCase{0, 22, 0},
                                         StartCase{-1000, 10, 0}, StartCase{-1000, -5, 0},
                                         StartCase{23, 30, 23}, StartCase{-50, 3000, 23}));

// --- The mouse -----------------------------------------------------------------------------

// Equal as numbers, element by element (a zero's sign aside).
bool equalMatrix(const vmath::Matrix4f& a, const vmath::Matrix4f& b) {
    for (int i = 0; i < 16; ++i) {
        if (a.data[i] != b.data[i]) {
            return false;
        }
    }
    return true;
}

testing::AssertionResult closeMatrix(const vmath::Matrix4f& a, const vmath::Matrix4f& b,
                                     float tolerance) {
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(a.data[i] - b.data[i]) > tolerance) {
            return testing::AssertionFailure()
                   << "element " << i << ": " << a.data[i] << " against " << b.data[i];
        }
    }
    return testing::AssertionSuccess();
}

vmath::Matrix4f transposed(const vmath::Matrix4f& m) {
    vmath::Matrix4f t;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t.at(c, r) = m.at(r, c);
        }
    }
    return t;
}

vmath::Matrix4f keysRotation(float x, float y, float z) {
    return vmath::Matrix4f::createRotationAroundAxis(x, y, z);
}

// Drags in steps of (dx, dy), `count` of them, and returns what they printed.
std::string drag(ControlState& state, int dx, int dy, int count = 1) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < count; ++i) {
        state.applyDrag(dx, dy);
    }
    return testing::internal::GetCapturedStdout();
}

// From the start view a straight drag gives the very rotation of the keys for the same angle,
// at half a degree per pixel, however the motion was cut into events: 10 pixels to the right
// turn as "e" does, 10 down as "s" does.
struct StraightDrag {
    const char* name;
    int dx, dy, count;
    vmath::Matrix4f keys;
};

void PrintTo(const StraightDrag& c, std::ostream* os) {
    *os << c.name;
}

class StraightDrags : public Controls, public testing::WithParamInterface<StraightDrag> {};

TEST_P(StraightDrags, GiveTheKeysRotationExactly) {
    const StraightDrag& c = GetParam();
    EXPECT_EQ(drag(controls(), c.dx, c.dy, c.count), "");
    EXPECT_TRUE(equalMatrix(controls().rotation(), c.keys));
    EXPECT_TRUE(equalMatrix(Access::rotation(renderer), c.keys));
}

INSTANTIATE_TEST_SUITE_P(
    Controls, StraightDrags,
    testing::Values(StraightDrag{"right_10_in_one", 10, 0, 1, keysRotation(0, -5, 0)},
                    StraightDrag{"right_30_in_steps_of_3", 3, 0, 10, keysRotation(0, -15, 0)},
                    StraightDrag{"left_40_in_steps_of_1", -1, 0, 40, keysRotation(0, 20, 0)},
                    StraightDrag{"down_10", 0, 10, 1, keysRotation(-5, 0, 0)},
                    StraightDrag{"up_70_in_steps_of_7", 0, -7, 10, keysRotation(35, 0, 0)}),
    [](const testing::TestParamInfo<StraightDrag>& info) { return std::string(info.param.name); });

// Whatever the keys did before, a drag turns about the screen's axes: the new rotation is the
// old one with the screen turn on its left.
TEST_F(Controls, ADragTurnsAboutTheScreensAxesAfterKeyTurns) {
    type("wwwqqaaaaa");
    drag(controls(), 4, 0, 5);
    const vmath::Matrix4f afterHorizontal = controls().rotation();
    drag(controls(), 0, -3, 4);

    EXPECT_TRUE(closeMatrix(afterHorizontal * transposed(keysRotation(15, 10, 25)),
                            keysRotation(0, -10, 0), 1e-6f));
    EXPECT_TRUE(closeMatrix(controls().rotation() * transposed(afterHorizontal),
                            keysRotation(6, 0, 0), 1e-6f));
}

TEST_F(Controls, KeysAfterADragTurnBeneathIt) {
    drag(controls(), 6, -4, 3);
    const vmath::Matrix4f hand = controls().rotation();
    type("wq");

    EXPECT_TRUE(closeMatrix(controls().rotation(), hand * keysRotation(5, 5, 0), 1e-6f));
    EXPECT_TRUE(equalMatrix(Access::rotation(renderer), controls().rotation()));
}

TEST_F(Controls, RUndoesTheHandsTurnsTooAndKeepsTheRest) {
    type("++bo");
    drag(controls(), 5, 7, 6);
    type("qw");
    type("r");

    EXPECT_TRUE(equalMatrix(controls().rotation(), vmath::Matrix4f()));
    EXPECT_TRUE(equalMatrix(Access::rotation(renderer), vmath::Matrix4f()));
    EXPECT_EQ(values().threshold, 25);
    EXPECT_EQ(values().blender, 0.6f);
    EXPECT_EQ(values().slice_x, 1);
    // After "r" a straight drag is exact again.
    drag(controls(), 10, 0);
    EXPECT_TRUE(equalMatrix(controls().rotation(), keysRotation(0, -5, 0)));
}

TEST_F(Controls, ADragBackAlongItsWayComesBackExactly) {
    type("a");
    drag(controls(), 1, 0, 25);
    drag(controls(), -5, 0, 5);

    EXPECT_TRUE(equalMatrix(controls().rotation(), keysRotation(0, 0, 5)));
}

// A drag changes the view alone: no console line, no other value.
TEST_F(Controls, ADragPrintsNothingAndChangesNothingElse) {
    const ControlState::Values before = values();
    EXPECT_EQ(drag(controls(), 3, 2, 4), "");
    EXPECT_EQ(values().spin_x, before.spin_x);
    EXPECT_EQ(values().threshold, before.threshold);
    EXPECT_EQ(values().blender, before.blender);
    EXPECT_EQ(values().slice_x, before.slice_x);
}

TEST_F(Controls, ADragOfNoMotionIsNoChange) {
    EXPECT_FALSE(controls().applyDrag(0, 0));
    EXPECT_TRUE(equalMatrix(controls().rotation(), vmath::Matrix4f()));
}

// Thousands of small turns about alternating axes leave a rotation: columns of unit length,
// at right angles.
TEST_F(Controls, ALongWanderingDragStaysARotation) {
    for (int i = 0; i < 5000; ++i) {
        controls().applyDrag(1 + i % 3, (i % 7) - 3);
    }
    const vmath::Matrix4f r = controls().rotation();
    EXPECT_TRUE(closeMatrix(r * transposed(r), vmath::Matrix4f(), 1e-5f));
}

// --- The wheel -----------------------------------------------------------------------------

// Wheel notches in turn, and the zoom they leave: four notches double it, the bounds are the
// renderer's, and a notch past a bound is no change.
struct WheelCase {
    const char* name;
    std::vector<int> notches;
    float zoom;
    bool lastChanged;
};

void PrintTo(const WheelCase& c, std::ostream* os) {
    *os << c.name;
}

class Wheel : public Controls, public testing::WithParamInterface<WheelCase> {};

TEST_P(Wheel, ZoomsWithinTheRenderersBounds) {
    testing::internal::CaptureStdout();
    bool changed = false;
    for (int n : GetParam().notches) {
        changed = controls().applyWheel(n);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the wheel prints nothing";

    EXPECT_EQ(controls().zoom(), GetParam().zoom);
    EXPECT_EQ(renderer.getZoom(), GetParam().zoom);
    EXPECT_EQ(changed, GetParam().lastChanged);
}

std::vector<int> notches(int count, int each) {
    return std::vector<int>(size_t(count), each);
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Controls, Wheel,
    testing::Values(
        WheelCase{"four_in_double", notches(4, 1), 2.0f, true},
        WheelCase{"eight_out_quarter", notches(8, -1), 0.25f, true},
        WheelCase{"in_and_back_is_exactly_one", notches(7, 1) + notches(7, -1), 1.0f, true},
        WheelCase{"stops_at_the_largest", notches(30, 1), quorRender3D::kMaxZoom, false},
        WheelCase{"stops_at_the_smallest", notches(30, -1), quorRender3D::kMinZoom, false},
        // Notches past a bound are not kept: the first one back moves at once.
        WheelCase{"back_from_the_bound_at_once", notches(30, 1) + notches(4, -1),
                  quorRender3D::kMaxZoom / 2, true}),
    [](const testing::TestParamInfo<WheelCase>& info) { return std::string(info.param.name); });

TEST_F(Controls, RLeavesTheZoom) {
    controls().applyWheel(2);
    type("r");
    EXPECT_EQ(renderer.getZoom(), controls().zoom());
    EXPECT_GT(controls().zoom(), 1.0f);
}

} // namespace
