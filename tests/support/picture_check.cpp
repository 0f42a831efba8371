/*
 * Judges a drawn picture against an expected one and, when they differ by more than the tolerance,
 * keeps both as PNG files for a person to look at. picturesMatch saves through savePicture only on
 * failure, so a match writes nothing. readPng goes the other way and turns a file back into a
 * picture.
 */
#include "picture_check.h"

#include <algorithm>

#include <png.h>

namespace quorlyn_test {
namespace {

// "Suite_Test", with the '/' of a parameterised test's name replaced, as a file name needs.
std::string runningTestName() {
    // Null while no test is running, for instance when a plain program calls savePicture.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        return "outside_a_test";
    }
    std::string name = std::string(test->test_suite_name()) + "_" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

} // namespace

std::string savePicture(const quorlyn_picture::Picture& picture, const std::string& what) {
    // Test "Draws/0" of suite "Cube" with `what` "front" gives "Cube_Draws_0_front.png"; a test
    // saving twice needs a different `what` each time, or both pictures get one path.
    const std::string path =
        std::string(QUORLYN_TEST_PICTURE_DIR) + "/" + runningTestName() + "_" + what + ".png";
    return quorlyn_picture::writePng(path, picture) ? path : "(cannot write " + path + ")";
}

testing::AssertionResult picturesMatch(const quorlyn_picture::Picture& actual,
                                       const quorlyn_picture::Picture& expected,
                                       const quorlyn_picture::Tolerance& tolerance,
                                       const std::string& what) {
    const quorlyn_picture::PictureDifference d = quorlyn_picture::compare(actual, expected);
    if (d.within(tolerance)) {
        return testing::AssertionSuccess();
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << what << ": ";
    if (!d.sameSize) {
        failure << actual.width << " x " << actual.height << " x " << actual.channels
                << " instead of " << expected.width << " x " << expected.height << " x "
                << expected.channels;
    } else {
        failure << "largest difference " << d.largest << " (at most " << tolerance.largest
                << "), mean " << d.mean << " (at most " << tolerance.mean << ")";
    }
    // savePicture returns text even when it cannot write, so the mismatch is still reported.
    return failure << "; picture saved as " << savePicture(actual, what) << ", expected as "
                   << savePicture(expected, what + "_expected");
}

quorlyn_picture::Picture readPng(const std::string& path, int channels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return quorlyn_picture::Picture();
    }
    // Set after the header is read, which fills in the file's own format; libpng then converts the
    // pixels to this one.
    image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    quorlyn_picture::Picture picture(int(image.width), int(image.height), channels);
    // The row stride of 0 means tightly packed rows, top row first.
    if (png_image_finish_read(&image, nullptr, picture.bytes.data(), 0, nullptr) == 0) {
        return quorlyn_picture::Picture();
    }
    return picture;
}

} // namespace quorlyn_test
