#include "run_process.h"

#include <gtest/gtest.h>

using quorlyn_test::runProcess;

namespace {

const char* const kUsage = "Usage: \n" QUORLYN_EXECUTABLE " inputVolume1  inputVolume2 registeredMatrix\n";

class TooFewArguments : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(TooFewArguments, PrintUsageOnStandardErrorAndExitWithOne) {
    std::vector<std::string> argv = {QUORLYN_EXECUTABLE};
    argv.insert(argv.end(), GetParam().begin(), GetParam().end());
    const auto result = runProcess(argv);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, kUsage);
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cli, TooFewArguments,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"ref.dcm"},
                                           std::vector<std::string>{"ref.dcm", "float.dcm"}));

} // namespace
