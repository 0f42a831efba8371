#pragma once

#include "picture/picture.h"

#include <string>

#include <gtest/gtest.h>

// How the tests compare pictures and keep the ones that failed, to be looked at.
namespace quorlyn_test {

// Saves the picture as PNG in the build's folder of test pictures, named after the running test
// and `what`; returns the path, or why nothing was written.
std::string savePicture(const quorlyn_picture::Picture& picture, const std::string& what);

// Success when `actual` has the size of `expected` and lies within the tolerance of it. A
// failure states both differences and the tolerance, saves both pictures and says where.
testing::AssertionResult picturesMatch(const quorlyn_picture::Picture& actual,
                                       const quorlyn_picture::Picture& expected,
                                       const quorlyn_picture::Tolerance& tolerance,
                                       const std::string& what);

// A PNG file read back through libpng's own reader, in the given channels (3: RGB, 4: RGBA);
// empty when it cannot be read.
quorlyn_picture::Picture readPng(const std::string& path, int channels);

} // namespace quorlyn_test
