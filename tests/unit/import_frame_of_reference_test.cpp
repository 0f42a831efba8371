// The Frame of Reference UID that the import keeps in the record, which tells whether the
// identity transform may relate two volumes.

#include "dicom_fixture.h"
#include "import_run.h"

#include <gtest/gtest.h>

#include <string>

using quorlyn_fixture::DicomFixture;

namespace {

struct FrameCase {
    const char* label;
    bool written; // whether the file holds the element at all
    std::string value;
    std::string kept;
};

class ImportFrameOfReference : public testing::TestWithParam<FrameCase> {};

TEST_P(ImportFrameOfReference, KeepsTheUidWithoutItsPadding) {
    const FrameCase& c = GetParam();
    DicomFixture f;
    if (c.written) {
        f.elements.push_back({0x0020, 0x0052, "UI", c.value});
    }
    f.pixelBytes = quorlyn_fixture::littleEndianWords(
        std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    quorlyn_test::ImportRun run;

    quorlyn_test::importFixture(f, &run);

    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(std::string(run.record.frameuid), c.kept);
}

const std::string kLongest(64, '7');

INSTANTIATE_TEST_SUITE_P(Import, ImportFrameOfReference,
                         testing::Values(
                             // Odd lengths are padded with a NUL on writing.
                             FrameCase{"OddLength", true, "1.2.826.0.1.3680043.9.7539.3.1",
                                       "1.2.826.0.1.3680043.9.7539.3.1"},
                             FrameCase{"EvenLength", true, "1.2.840.10008.99", "1.2.840.10008.99"},
                             FrameCase{"PaddedWithABlank", true, "1.2.3.4 ", "1.2.3.4"},
                             FrameCase{"LongestValid", true, kLongest, kLongest},
                             // Longer than a UID may be: cut to the sixty-four the record holds.
                             FrameCase{"TooLong", true, kLongest + "1234", kLongest},
                             FrameCase{"Empty", true, "", ""}, FrameCase{"None", false, "", ""}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
