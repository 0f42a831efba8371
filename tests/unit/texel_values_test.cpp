/*
 * Checks that texels decode back to stored and real values, both for texels that hold stored
 * values directly and for equalized ones. Each test builds a small in-memory volume from a list
 * and passes a view of it to the decoder; the equalized cases first build a map from that same
 * view and look texels up in it.
 */
#include "render/equalize.h"
#include "render/texelValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A one-slice volume of 16-bit samples holding `values`; `lowest` and `highest` its range.
struct Volume {
    std::vector<uint16_t> words;
    int32_t lowest, highest;
    // The result points into words, so it must not outlive this volume or a change to the vector.
    Equalize::Samples samples() const {
        return {int(words.size()),
                1,
                1,
                reinterpret_cast<const char*>(words.data()),
                16,
                lowest,
                highest};
    }
};

Volume volumeOf(const std::vector<int>& values) {
    // The range starts at the first value, so the list must not be empty.
    Volume v{{}, values.front(), values.front()};
    for (int value : values) {
        // Going through int16_t keeps the two's complement bits: -1024 is stored as 0xFC00, while
        // lowest still holds -1024.
        v.words.push_back(uint16_t(int16_t(value)));
        v.lowest = std::min(v.lowest, value);
        v.highest = std::max(v.highest, value);
    }
    return v;
}

std::vector<unsigned int> mapOf(const Equalize::Samples& samples) {
    unsigned int* map = nullptr;
    Equalize().EqualizeVolume(samples, &map);
    std::vector<unsigned int> copy(map, map + Equalize::MapLength(samples));
    // The map is an array the caller owns, so it is copied first and freed here.
    delete[] map;
    return copy;
}

TEST(TexelValues, StoredTexelsAreTheStoredValuesLessASignedVolumesBase) {
    const Volume ct = volumeOf({-1024, -1000, 40, 1300});
    const TexelValues values = TexelValues::ofStoredValues(ct.samples(), 1.0, 0.0);
    EXPECT_FALSE(values.equalized());
    EXPECT_EQ(values.topTexel(), 65535u);
    EXPECT_DOUBLE_EQ(values.realOfTexel(0), -1024.0);
    // Texel 0 stands for -1024, so texel 1064 is 1064 - 1024 = 40.
    EXPECT_DOUBLE_EQ(values.realOfTexel(1064), 40.0);
    // Half-way between two texels, as linear filtering reads it.
    EXPECT_DOUBLE_EQ(values.realOfNormalized(1064.5 / 65535.0), 40.5);

    // Here the shift comes from the intercept instead: 1064 * 1.0 - 1024.0 = 40.0.
    const Volume unsignedCt = volumeOf({0, 24, 1064, 2324});
    const TexelValues rescaled = TexelValues::ofStoredValues(unsignedCt.samples(), 1.0, -1024.0);
    EXPECT_DOUBLE_EQ(rescaled.realOfTexel(1064), 40.0);
}

TEST(TexelValues, EqualizedTexelsGoBackToTheStoredValuesTheyCameFrom) {
    // Every value held tells itself apart: each equalized texel decodes to its own value,
    // the smallest one held included, though values below it share its level.
    std::vector<int> held;
    for (int v = 100; v < 400; v += 3) {
        // Uneven counts of 1 to 7 copies: 100 % 7 is 2, so 100 is held 3 times.
        held.insert(held.end(), size_t(1 + v % 7), v);
    }
    const Volume mr = volumeOf(held);
    const std::vector<unsigned int> map = mapOf(mr.samples());
    const TexelValues values = TexelValues::ofEqualizedValues(mr.samples(), map.data(), 2.0, 5.0);
    EXPECT_TRUE(values.equalized());
    for (int v = 100; v < 400; v += 3) {
        const uint32_t texel = map[Equalize::MapIndex(mr.samples(), v)];
        EXPECT_EQ(values.storedOfTexel(texel), v);
        EXPECT_DOUBLE_EQ(values.realOfTexel(texel), 2.0 * v + 5.0);
    }
    // The ends of the texel range must give the ends of the values held; the loop's last value is
    // 397.
    EXPECT_EQ(values.storedOfTexel(0), 100);
    EXPECT_EQ(values.storedOfTexel(65535), 397);
}

TEST(TexelValues, SignedEqualizedVolumesDecodeThroughTheirBase) {
    const Volume ct = volumeOf({-1024, -1024, -1024, 40, 40, 1300});
    const std::vector<unsigned int> map = mapOf(ct.samples());
    const TexelValues values = TexelValues::ofEqualizedValues(ct.samples(), map.data(), 1.0, 0.0);
    for (int v : {-1024, 40, 1300}) {
        EXPECT_EQ(values.storedOfTexel(map[Equalize::MapIndex(ct.samples(), v)]), v);
    }
}

} // namespace
