// The key table: what each key does to the control state, its bounds, and what reaches the
// renderer and the console.  No GL context is needed: the renderer only takes the volumes.

#include "controlState.h"
#include "render_test_access.h"
#include "volume_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Access = quorRender3DTestAccess;
using quorlyn_test::VolumeRecord;

namespace {

const uint16_t kReferenceWidth = 48;

// A reference volume 48 samples wide whose values run from `smallest` to `largest`.
VolumeRecord referenceRecord(int smallest, int largest) {
    std::vector<int> values(size_t(kReferenceWidth) * 20 * 10, smallest);
    values.back() = largest;
    return VolumeRecord({kReferenceWidth, 20, 10}, 16, values);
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

    VolumeRecord reference;
    VolumeRecord floating;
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

} // namespace
