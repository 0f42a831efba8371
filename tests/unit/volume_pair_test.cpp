// The two volumes of a pair are imported at the same time, the floating one in a child of its
// own; the console and the records must be those of the two imports one after the other.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/volumePair.h"
#include "dicom_fixture.h"
#include "import_run.h"
#include "record_fingerprint.h"

using quorlyn_test::fingerprint;
using quorlyn_test::importInto;
using quorlyn_test::ImportRun;

namespace {

const std::string kScannerDicom = QUORLYN_SCANNER_DICOM_DIR;

// Both records, owned: the import hands out sample buffers that the caller releases.
struct PairRun {
    // Path of the volume whose import failed, or nullopt when both were imported.
    std::optional<std::string> failed;
    std::string out;
    std::string err;
    VolumeRecord reference{};
    VolumeRecord floating{};

    // The destructor releases the sample buffers, so a copy would release the same ones twice.
    // Declaring the copy constructor, even as deleted, removes the implicit default one, which is
    // why it is asked for here.
    PairRun() = default;
    PairRun(const PairRun&) = delete;
    PairRun& operator=(const PairRun&) = delete;
    // Runs on the test's early returns too, when a record whose import failed may still hold its
    // initial zeroes.
    ~PairRun() {
        ReleaseSampleBuffer(&reference);
        ReleaseSampleBuffer(&floating);
    }
};

// gtest redirects the file descriptors, so text from a child process that inherits them is
// captured as well. Both captures end before the return, since gtest allows one at a time per
// stream.
void importPair(const std::string& reference, const std::string& floating, PairRun* run) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run->failed = importVolumePair(reference, floating, &run->reference, &run->floating);
    run->err = testing::internal::GetCapturedStderr();
    run->out = testing::internal::GetCapturedStdout();
}

struct PairCase {
    const char* name;
    std::string reference;
    std::string floating;
};

// gtest finds this by argument-dependent lookup and shows the case by its name, where it would
// otherwise dump the struct's bytes.
void PrintTo(const PairCase& c, std::ostream* os) {
    *os << c.name;
}

class VolumePair : public testing::TestWithParam<PairCase> {};

// Each stream holds, byte for byte, what the reference's import wrote and then what the
// floating volume's did, which is left out when the reference failed.
TEST_P(VolumePair, ReportsAndRecordsAsOneImportAfterTheOther) {
    const PairCase& c = GetParam();
    ImportRun reference;
    ImportRun floating;
    importInto(c.reference, &reference);
    std::string out = reference.out;
    std::string err = reference.err;
    // A result of 0 is a failed import. The floating volume is then not imported here, so nothing
    // of it enters the expected text.
    if (reference.result == 0) {
        out += c.reference + " Cannot be imported!\n";
    } else {
        importInto(c.floating, &floating);
        out += floating.out;
        err += floating.err;
        // For floating_missing, the expected output is thus the text of emri_small.dcm, the text
        // of missing.dcm, and one line with the path of missing.dcm.
        if (floating.result == 0) {
            out += c.floating + " Cannot be imported!\n";
        }
    }

    PairRun pair;
    importPair(c.reference, c.floating, &pair);
    EXPECT_EQ(pair.out, out);
    EXPECT_EQ(pair.err, err);
    if (reference.result == 0) {
        EXPECT_EQ(pair.failed, c.reference);
        return;
    }
    // Checked before the floating result is looked at: a floating volume that fails must still
    // leave the reference record complete.
    EXPECT_EQ(fingerprint(pair.reference), fingerprint(reference.record));
    if (floating.result == 0) {
        EXPECT_EQ(pair.failed, c.floating);
        return;
    }
    EXPECT_EQ(pair.failed, std::nullopt);
    EXPECT_EQ(fingerprint(pair.floating), fingerprint(floating.record));
    EXPECT_EQ(pair.floating.umin, floating.record.umin);
    EXPECT_EQ(pair.floating.umax, floating.record.umax);
    EXPECT_STREQ(pair.floating.modality, floating.record.modality);
}

// These paths build on kScannerDicom, which is defined earlier in the same file and is therefore
// initialised first.
const std::string kEmri = kScannerDicom + "/emri_small.dcm";
const std::string kFieldMap = kScannerDicom + "/enhanced_mr_64x64x64.dcm";
const std::string kRle = kScannerDicom + "/emri_small_rle.dcm";
const std::string kNotDicom = kScannerDicom + "/README.md";
const std::string kMissing = kScannerDicom + "/missing.dcm";
const std::string kFolder = kScannerDicom + "/series_sag_86x86x63";

INSTANTIATE_TEST_SUITE_P(Pairs, VolumePair,
                         testing::Values(PairCase{"raw_and_rescaled", kEmri, kFieldMap},
                                         PairCase{"rescaled_and_decoded", kFieldMap, kRle},
                                         PairCase{"file_and_folder", kEmri, kFolder},
                                         PairCase{"folder_and_file", kFolder, kRle},
                                         PairCase{"floating_not_dicom", kEmri, kNotDicom},
                                         PairCase{"floating_missing", kEmri, kMissing},
                                         PairCase{"reference_not_dicom", kNotDicom, kEmri},
                                         PairCase{"both_missing", kMissing, kMissing}),
                         [](const testing::TestParamInfo<PairCase>& info) {
                             // gtest accepts letters, digits and underscores in this name and
                             // needs it to be unique within the suite.
                             return std::string(info.param.name);
                         });

} // namespace
