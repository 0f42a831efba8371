#include "render/looks.h"
#include "render/valueDistribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// A one-slice volume of 16-bit samples holding `values`, its range their own.
struct Volume16 {
    std::vector<uint16_t> words;
    Equalize::Samples samples() const {
        int32_t lowest = 0, highest = 0;
        const bool negative =
            std::any_of(words.begin(), words.end(), [](uint16_t w) { return int16_t(w) < 0; });
        for (size_t i = 0; i < words.size(); ++i) {
            const int32_t v = negative ? int16_t(words[i]) : words[i];
            lowest = i == 0 ? v : std::min(lowest, v);
            highest = i == 0 ? v : std::max(highest, v);
        }
        return {int(words.size()),
                1,
                1,
                reinterpret_cast<const char*>(words.data()),
                16,
                lowest,
                highest};
    }
};

Volume16 volumeOf(const std::vector<int>& values) {
    Volume16 volume;
    for (int v : values) {
        volume.words.push_back(uint16_t(int16_t(v)));
    }
    return volume;
}

TEST(LookNames, EveryNameReadsBackAndAnUnknownOneListsThemAll) {
    for (const char* name : {"equalized", "auto", "ct-bone", "ct-soft", "mr", "pet", "dose"}) {
        const std::optional<LookName> look = lookNamed(name);
        ASSERT_TRUE(look) << name;
        EXPECT_STREQ(nameOf(*look), name);
    }
    EXPECT_FALSE(lookNamed("bone"));
    EXPECT_FALSE(lookNamed("CT-BONE"));
    EXPECT_EQ(unknownLook("bone"),
              "unknown look 'bone' (one of equalized, auto, ct-bone, ct-soft, mr, pet, dose)");
}

TEST(LookNames, AutoFollowsTheModality) {
    const struct {
        const char* modality;
        LookName look;
    } cases[] = {{"CT", LookName::CtBone}, {"MR", LookName::Mr},       {"PT", LookName::Pet},
                 {"NM", LookName::Pet},    {"RTDOSE", LookName::Dose}, {"US", LookName::Mr},
                 {"", LookName::Mr}};
    for (const auto& c : cases) {
        EXPECT_EQ(lookForModality(c.modality), c.look) << c.modality;
    }
}

TEST(ValueDistribution, PercentilesCountRealValuesAndCanLeaveOutZeroAndBelow) {
    // Real value = 2 * sample - 10: samples 0 .. 99 once each, and 100 samples of 5 (real 0).
    std::vector<int> values;
    for (int v = 0; v < 100; ++v) {
        values.push_back(v);
    }
    values.insert(values.end(), 100, 5);
    const Volume16 volume = volumeOf(values);
    const ValueDistribution distribution(volume.samples(), 2.0, -10.0);
    EXPECT_DOUBLE_EQ(distribution.smallest(), -10.0);
    EXPECT_DOUBLE_EQ(distribution.largest(), 188.0);
    EXPECT_DOUBLE_EQ(distribution.percentile(0.5), 0.0); // the hundred fives hold the middle
    // Above zero: samples 6 .. 99, 94 of them; the 90th percentile is the 85th, sample 90.
    EXPECT_DOUBLE_EQ(distribution.percentile(0.9, true), 170.0);
    EXPECT_DOUBLE_EQ(distribution.percentile(1.0, true), 188.0);
}

TEST(ValueDistribution, SignedAndByteSamplesAreReadAsTheImportStoresThem) {
    const Volume16 signedVolume = volumeOf({-1000, -1000, -1000, 40, 40, 1300});
    const ValueDistribution signedValues(signedVolume.samples(), 1.0, 0.0);
    EXPECT_DOUBLE_EQ(signedValues.smallest(), -1000.0);
    EXPECT_DOUBLE_EQ(signedValues.percentile(0.5), -1000.0);
    EXPECT_DOUBLE_EQ(signedValues.percentile(0.6), 40.0);

    const std::vector<uint8_t> bytes = {0, 0, 200, 250};
    const Equalize::Samples byteSamples = {4, 1, 1,  reinterpret_cast<const char*>(bytes.data()),
                                           8, 0, 250};
    const ValueDistribution byteValues(byteSamples, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(byteValues.percentile(0.75), 200.0);
}

TEST(ValueDistribution, OtsuSplitsRicianBackgroundFromTissue) {
    // Magnitude noise of sigma 20 around nothing (the background), and tissue about 500.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 20.0);
    std::vector<int> values;
    for (int i = 0; i < 6000; ++i) {
        values.push_back(int(std::lround(std::hypot(noise(random), noise(random)))));
    }
    for (int i = 0; i < 4000; ++i) {
        values.push_back(int(std::lround(500.0 + noise(random))));
    }
    const Volume16 volume = volumeOf(values);
    const double threshold = ValueDistribution(volume.samples(), 1.0, 0.0).otsuThreshold();
    // Above 99.9 % of the noise (Rayleigh of sigma 20: 99.9 % lie below 74) and below nearly
    // all the tissue.
    EXPECT_GT(threshold, 74.0);
    EXPECT_LT(threshold, 430.0);
}

TEST(Looks, CtLooksAreFixedInHounsfieldUnits) {
    const Volume16 volume = volumeOf({-1024, 0, 3071});
    const ValueDistribution values(volume.samples(), 1.0, 0.0);
    const Look bone = lookFor(LookName::CtBone, values);
    EXPECT_EQ(bone.opacityAt(-1000.0), 0.0f); // air
    EXPECT_EQ(bone.opacityAt(-900.0), 0.0f);  // noisy air
    EXPECT_LT(bone.opacityAt(40.0), 0.01f);   // soft tissue faint
    EXPECT_GT(bone.opacityAt(1300.0), 0.8f);  // skull opaque
    float rgb[3];
    bone.colourAt(1300.0, rgb);
    EXPECT_GT(std::min({rgb[0], rgb[1], rgb[2]}), 0.9f); // near white

    const Look soft = lookFor(LookName::CtSoft, values);
    EXPECT_EQ(soft.opacityAt(-1000.0), 0.0f);
    EXPECT_GT(soft.opacityAt(40.0), 0.5f); // the skin stops the ray
    // The same look whatever the volume it is made for: a CT stored another way.
    const Volume16 other = volumeOf({0, 4095});
    const Look boneAgain =
        lookFor(LookName::CtBone, ValueDistribution(other.samples(), 1.0, -1024.0));
    EXPECT_EQ(boneAgain.opacityAt(500.0), bone.opacityAt(500.0));
}

TEST(Looks, PetRampRunsOverTheUpperTailOfTheActivity) {
    // A body of activity 1000 to 1999 (each once) and a lesion of 50000, nothing else, over a
    // background of zeros that the percentiles leave out.
    std::vector<int> values(20000, 0);
    for (int v = 1000; v < 2000; ++v) {
        values.push_back(v);
    }
    values.insert(values.end(), 10, 30000);
    const Volume16 volume = volumeOf(values);
    const ValueDistribution distribution(volume.samples(), 1.0, 0.0);
    const Look look = lookFor(LookName::Pet, distribution);
    EXPECT_EQ(look.opacityAt(1500.0), 0.0f); // the body's bulk
    EXPECT_GT(look.opacityAt(30000.0), 0.85f);
    float rgb[3];
    look.colourAt(1500.0, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0.0f);
    look.colourAt(30000.0, rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_DOUBLE_EQ(look.opacityStart(), distribution.percentile(0.9, true));
}

TEST(Looks, DoseShowsShellsAtItsLevelsAndNothingBetween) {
    const Volume16 volume = volumeOf({0, 1000});
    const Look look = lookFor(LookName::Dose, ValueDistribution(volume.samples(), 0.05, 0.0));
    // Largest dose 50 Gy.
    for (double level : {25.0, 40.0, 47.5, 50.0}) {
        EXPECT_GT(look.opacityAt(level), 0.1f) << level;
    }
    for (double between : {10.0, 32.5, 44.0}) {
        EXPECT_EQ(look.opacityAt(between), 0.0f) << between;
    }
    float low[3], high[3];
    look.colourAt(25.0, low);
    look.colourAt(50.0, high);
    EXPECT_GT(low[2], low[0]);   // 50 %: blue
    EXPECT_GT(high[0], high[2]); // 100 %: red
}

} // namespace
