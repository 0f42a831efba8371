#pragma once

#include <string>

#include <gtest/gtest.h>

#include "dicom/importDicom.h"
#include "dicom_fixture.h"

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

inline void importInto(const std::string& path, ImportRun* run,
                       const ImportIsolation& isolation = ImportIsolation()) {
    PresetValueRange(&run->record);
    std::string name = path;
    Import load(isolation);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run->result = load.DICOMImage(name, &run->record);
    run->err = testing::internal::GetCapturedStderr();
    run->out = testing::internal::GetCapturedStdout();
}

// Writes the fixture as a file of its own and imports it, which must succeed.
inline void importFixture(const quorlyn_fixture::DicomFixture& fixture, ImportRun* run) {
    const quorlyn_fixture::ScratchDirectory dir;
    const std::string path = dir.file("volume.dcm");
    ASSERT_TRUE(quorlyn_fixture::writeDicom(path, fixture));
    importInto(path, run);
    ASSERT_EQ(run->result, 1) << run->err;
}

} // namespace quorlyn_test
