#pragma once

#include <string>

#include <gtest/gtest.h>

#include "importDicom.h"

namespace quorlyn_e2e {

// What the import writes for one file, taken in the test's own process, to compare with what
// the viewer writes.
inline std::string importReport(const std::string& path) {
    Import::ImgFormat record{};
    record.umax = -(1 << 30);
    record.umin = 1 << 30;
    std::string name = path;
    Import load;
    testing::internal::CaptureStdout();
    EXPECT_EQ(load.DICOMImage(name, &record), 1);
    ReleaseSampleBuffer(&record);
    return testing::internal::GetCapturedStdout();
}

} // namespace quorlyn_e2e
