// Which frame the viewer draws and when: fast frames while the view moves, one full frame once
// the input rests or a drag ends, a full frame at once for a single key press.  Driven with
// made-up times, as the window toolkit would drive it.

#include "viewer/framePacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Quality = FramePacing::Quality;

// One input at a time in seconds: "press w", "release w", "move", "drag end".
struct Input {
    double time;
    std::string what;
};

void feed(FramePacing& pacing, const std::vector<Input>& inputs) {
    for (const Input& input : inputs) {
        const unsigned char key = static_cast<unsigned char>(input.what.back());
        if (input.what.rfind("press ", 0) == 0) {
            pacing.keyPressed(key, input.time);
        } else if (input.what.rfind("release ", 0) == 0) {
            pacing.keyReleased(key, input.time);
        } else if (input.what == "move") {
            pacing.viewMoved(input.time);
        } else if (input.what == "drag end") {
            pacing.dragEnded();
        } else {
            FAIL() << "unknown input " << input.what;
        }
    }
}

// The X server's repeat of a held key: the first press, then after its delay a release and a
// press together at every interval, and the final release.
std::vector<Input> heldKey(char key, double from, double until, double delay = 0.66,
                           double interval = 0.04) {
    const std::string name(1, key);
    std::vector<Input> inputs = {{from, "press " + name}};
    for (double t = from + delay; t < until; t += interval) {
        inputs.push_back({t, "release " + name});
        inputs.push_back({t, "press " + name});
    }
    inputs.push_back({until, "release " + name});
    return inputs;
}

struct PacingCase {
    const char* name;
    std::vector<Input> inputs;
    Quality next;
    bool fullOwed; // a timer must bring a full frame later
};

void PrintTo(const PacingCase& c, std::ostream* os) {
    *os << c.name;
}

class NextFrame : public testing::TestWithParam<PacingCase> {};

TEST_P(NextFrame, FollowsTheKindOfInput) {
    FramePacing pacing;
    feed(pacing, GetParam().inputs);
    const double last = GetParam().inputs.empty() ? 0.0 : GetParam().inputs.back().time;

    EXPECT_EQ(pacing.nextFrame(), GetParam().next);
    EXPECT_EQ(pacing.secondsToRest(last).has_value(), GetParam().fullOwed);
}

INSTANTIATE_TEST_SUITE_P(
    Pacing, NextFrame,
    testing::Values(PacingCase{"nothing_yet", {}, Quality::Full, false},
                    PacingCase{"single_press", {{1.0, "press w"}}, Quality::Full, false},
                    PacingCase{"typed_presses",
                               {{1.0, "press w"}, {1.05, "release w"}, {1.2, "press w"}},
                               Quality::Full,
                               false},
                    // A hand cannot press again within the repeat pair's span, but a program that
                    // types keys can come close; 30 ms apart is still typing.
                    PacingCase{"quick_typing",
                               {{1.0, "press w"}, {1.0, "release w"}, {1.03, "press w"}},
                               Quality::Full,
                               false},
                    PacingCase{"held_key_repeating", heldKey('w', 1.0, 1.9), Quality::Fast, true},
                    PacingCase{"release_of_another_key_then_press",
                               {{1.0, "press q"}, {1.5, "release q"}, {1.5, "press w"}},
                               Quality::Full,
                               false},
                    PacingCase{"single_press_after_a_hold",
                               [] {
                                   std::vector<Input> inputs = heldKey('w', 1.0, 1.9);
                                   inputs.push_back({2.0, "press q"});
                                   return inputs;
                               }(),
                               Quality::Full, true},
                    PacingCase{"drag", {{1.0, "move"}, {1.01, "move"}}, Quality::Fast, true},
                    PacingCase{
                        "drag_ended", {{1.0, "move"}, {1.01, "drag end"}}, Quality::Full, true},
                    PacingCase{"click_without_motion", {{1.0, "drag end"}}, Quality::Full, false}),
    [](const testing::TestParamInfo<PacingCase>& info) { return std::string(info.param.name); });

TEST(Pacing, AFullFrameFollowsOnceTheInputRests) {
    FramePacing pacing;
    feed(pacing, heldKey('s', 0.0, 1.5));
    pacing.frameDrawn(Quality::Fast);

    ASSERT_TRUE(pacing.secondsToRest(1.5).has_value());
    // The last repeat came before the final release: the rest counts from it.
    const double lastRepeat = heldKey('s', 0.0, 1.5).rbegin()[1].time;
    EXPECT_NEAR(*pacing.secondsToRest(1.5), lastRepeat + FramePacing::kRestSeconds - 1.5, 1e-9);
    EXPECT_FALSE(pacing.restReached(lastRepeat + 0.1));
    EXPECT_EQ(pacing.nextFrame(), Quality::Fast);
    EXPECT_TRUE(pacing.restReached(lastRepeat + FramePacing::kRestSeconds));
    EXPECT_EQ(pacing.nextFrame(), Quality::Full);
    // One full frame: a second timer asks for nothing more.
    EXPECT_FALSE(pacing.restReached(lastRepeat + 1.0));
    pacing.frameDrawn(Quality::Full);
    EXPECT_FALSE(pacing.secondsToRest(3.0).has_value());
    EXPECT_FALSE(pacing.restReached(3.0));
}

// Inputs that come while a frame is drawn all move the view; the next frame shows the last
// of them, and the rest counts from it.
TEST(Pacing, InputsDuringAFrameCountFromTheLastOne) {
    FramePacing pacing;
    for (double t = 0.0; t < 0.5; t += 0.01) {
        pacing.viewMoved(t);
    }
    pacing.frameDrawn(Quality::Fast);

    EXPECT_NEAR(*pacing.secondsToRest(0.5), 0.49 + FramePacing::kRestSeconds - 0.5, 1e-9);
    EXPECT_FALSE(pacing.restReached(0.6));
    EXPECT_TRUE(pacing.restReached(0.7));
}

// A drag that pauses with the button down gets its full frame, and fast frames again as soon
// as it moves on.
TEST(Pacing, ADragThatPausesRestsAndMovesOn) {
    FramePacing pacing;
    pacing.viewMoved(1.0);
    pacing.frameDrawn(Quality::Fast);
    ASSERT_TRUE(pacing.restReached(1.2));
    pacing.frameDrawn(Quality::Full);

    pacing.viewMoved(2.0);
    EXPECT_EQ(pacing.nextFrame(), Quality::Fast);
    pacing.frameDrawn(Quality::Fast);
    EXPECT_TRUE(pacing.dragEnded());
    EXPECT_EQ(pacing.nextFrame(), Quality::Full);
    // The full frame is already asked for: the timer adds nothing.
    EXPECT_FALSE(pacing.restReached(2.5));
    pacing.frameDrawn(Quality::Full);
    EXPECT_FALSE(pacing.dragEnded());
}

// A timer that fires a moment early still finds the view at rest.
TEST(Pacing, ATimerSlightlyEarlyCounts) {
    FramePacing pacing;
    pacing.viewMoved(1.0);
    EXPECT_TRUE(pacing.restReached(1.0 + FramePacing::kRestSeconds - 0.0005));
}

} // namespace
