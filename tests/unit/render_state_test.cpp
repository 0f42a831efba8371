#include "render_test_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

using Access = quorRender3DTestAccess;

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds the renderer on top of garbage, so that any member the constructor leaves alone
// shows up instead of passing by the luck of zeroed memory.  The unit tier has no GL
// context: a constructor that made a graphics call would crash here.
class FreshRenderer : public ::testing::Test {
  protected:
    FreshRenderer() {
        std::memset(storage_, 0xA5, sizeof(storage_));
        renderer_ = new (storage_) quorRender3D;
    }
    ~FreshRenderer() override { renderer_->~quorRender3D(); }

    const quorRender3D& renderer() const { return *renderer_; }

  private:
    alignas(quorRender3D) unsigned char storage_[sizeof(quorRender3D)];
    quorRender3D* renderer_;
};

TEST_F(FreshRenderer, AllSevenMatricesAreTheIdentity) {
    for (const auto& matrix : Access::matrices(renderer())) {
        EXPECT_EQ(std::memcmp(matrix.second->data, kIdentity, sizeof(kIdentity)), 0)
            << matrix.first;
    }
}

TEST_F(FreshRenderer, EveryVectorIsZero) {
    for (const auto& vector : Access::planeVectors(renderer())) {
        EXPECT_EQ(vector.second->x, 0.0f) << vector.first;
        EXPECT_EQ(vector.second->y, 0.0f) << vector.first;
    }
    for (const auto& vector : Access::cubeVectors(renderer())) {
        EXPECT_EQ(vector.second->x, 0.0f) << vector.first;
        EXPECT_EQ(vector.second->y, 0.0f) << vector.first;
        EXPECT_EQ(vector.second->z, 0.0f) << vector.first;
    }
}

TEST_F(FreshRenderer, ViewStateStartsAtThresholdZeroAndHalfBlend) {
    EXPECT_EQ(Access::blender(renderer()), 0.5f);
    EXPECT_FALSE(Access::initialized(renderer()));
    for (const auto& value : Access::zeroStartFloats(renderer())) {
        EXPECT_EQ(value.second, 0.0f) << value.first;
    }
    for (const auto& value : Access::ints(renderer())) {
        EXPECT_EQ(value.second, 0) << value.first;
    }
}

TEST_F(FreshRenderer, OwnsNoGpuObjectAndPointsAtNothing) {
    for (const auto& name : Access::glNames(renderer())) {
        EXPECT_EQ(name.second, 0u) << name.first;
    }
    for (const auto& pointer : Access::pointers(renderer())) {
        EXPECT_EQ(pointer.second, nullptr) << pointer.first;
    }
}

} // namespace
