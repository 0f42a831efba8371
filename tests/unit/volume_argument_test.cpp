// FOLDER@SERIES: which part of an argument is the path and which names a series.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "dicom/volumeArgument.h"
#include "dicom_fixture.h"

using quorlyn_fixture::ScratchDirectory;

namespace {

struct ArgumentCase {
    const char* name;
    const char* argument; // in the scratch directory, which holds the folders "study" and
                          // "scan@home" and the file "volume@2.dcm"
    const char* path;     // expected, likewise
    const char* series;   // expected; nullptr for none
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.name;
}

const ArgumentCase kArguments[] = {
    {"Folder", "study", "study", nullptr},
    {"File", "volume@2.dcm", "volume@2.dcm", nullptr},
    {"FolderAndSeriesNumber", "study@5", "study", "5"},
    {"FolderAndSeriesInstanceUid", "study@1.2.840.10008.99", "study", "1.2.840.10008.99"},
    {"FolderNameWithAnAt", "scan@home", "scan@home", nullptr},
    {"FolderNameWithAnAtAndSeries", "scan@home@7", "scan@home", "7"},
    {"EmptySeries", "study@", "study", ""},
    {"MissingFolder", "absent@5", "absent@5", nullptr},
    {"FileIsNoFolder", "volume@2.dcm@5", "volume@2.dcm@5", nullptr},
};

class VolumeArgumentSplit : public testing::TestWithParam<ArgumentCase> {};

TEST_P(VolumeArgumentSplit, TakesWhatExistsAsWritten) {
    const ArgumentCase& c = GetParam();
    ScratchDirectory dir;
    std::filesystem::create_directories(dir.file("study"));
    std::filesystem::create_directories(dir.file("scan@home"));
    std::ofstream(dir.file("volume@2.dcm")) << "x";
    const VolumeArgument split = splitVolumeArgument(dir.file(c.argument));
    EXPECT_EQ(split.path, dir.file(c.path));
    EXPECT_EQ(split.series.value_or("(none)"), c.series != nullptr ? c.series : "(none)");
}

INSTANTIATE_TEST_SUITE_P(Arguments, VolumeArgumentSplit, testing::ValuesIn(kArguments),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
