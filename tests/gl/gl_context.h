#pragma once

#include <GL/glew.h>

#include <gtest/gtest.h>

namespace quorlyn_test {

// One hidden freeglut window and its OpenGL context for the whole test program, current
// on the main thread, with GLEW's entry points loaded: what the viewer itself has when it
// starts rendering.  Linking gl_context.cpp into a test program registers it.
//
// The window and its display stay open until the process ends, as in the viewer: closing
// the display unloads the GL driver, whose process-lifetime allocations the leak checker
// could then no longer attribute to it.
class GlContextEnvironment : public ::testing::Environment {
  public:
    void SetUp() override;
};

} // namespace quorlyn_test
