// The Modality that the import keeps in the record, which chooses the floating volume's
// colours.

#include "dicom_fixture.h"
#include "import_run.h"

#include <gtest/gtest.h>

#include <string>

using quorlyn_fixture::DicomFixture;

namespace {

struct ModalityCase {
    const char* label;
    std::string written; // the element's value; empty: no element
    const char* kept;
};

class ImportModality : public testing::TestWithParam<ModalityCase> {};

TEST_P(ImportModality, KeepsTheValueWithoutItsPadding) {
    DicomFixture f;
    f.modality = GetParam().written;
    f.pixelBytes = quorlyn_fixture::littleEndianWords(
        std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    quorlyn_test::ImportRun run;

    quorlyn_test::importFixture(f, &run);

    ASSERT_FALSE(HasFatalFailure());
    EXPECT_STREQ(run.record.modality, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Import, ImportModality,
    testing::Values(ModalityCase{"Pet", "PT", "PT"},
                    // Odd lengths are padded with a blank on writing.
                    ModalityCase{"Dose", "RTDOSE", "RTDOSE"}, ModalityCase{"Padded", "NM ", "NM"},
                    ModalityCase{"LeadingBlanks", "  PT", "PT"},
                    ModalityCase{"NulPadded", std::string("CT\0", 3), "CT"},
                    ModalityCase{"None", "", ""},
                    // Longer than a code string may be: cut to the sixteen the record holds.
                    ModalityCase{"TooLong", "ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOP"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ImportModality, RealScannerFileIsMr) {
    quorlyn_test::ImportRun run;

    quorlyn_test::importInto(std::string(QUORLYN_SCANNER_DICOM_DIR) + "/enhanced_mr_64x64x6.dcm",
                             &run);

    ASSERT_FALSE(HasFatalFailure());
    EXPECT_STREQ(run.record.modality, "MR");
}

} // namespace
