#pragma once

#include <string>

#include <gtest/gtest.h>

#include "importDicom.h"

namespace quorlyn_test {

// One import as start-up runs it (value range preset), with both console streams
// captured at descriptor level. Owns the sample buffer.
struct ImportRun {
    int result = -1;
    std::string out;
    std::string err;
    Import::ImgFormat record{};

    ImportRun() = default;
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;
    ~ImportRun() { ReleaseSampleBuffer(&record); }
};

inline void importInto(const std::string& path, ImportRun* run) {
    PresetValueRange(&run->record);
    std::string name = path;
    Import load;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run->result = load.DICOMImage(name, &run->record);
    run->err = testing::internal::GetCapturedStderr();
    run->out = testing::internal::GetCapturedStdout();
}

} // namespace quorlyn_test
