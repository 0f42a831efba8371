#pragma once

#include <string>

#include <gtest/gtest.h>

#include "import_run.h"

namespace quorlyn_e2e {

// What the import writes for one file, taken in the test's own process, to compare with what
// the viewer writes.
inline std::string importReport(const std::string& path) {
    quorlyn_test::ImportRun run;
    quorlyn_test::importInto(path, &run);
    EXPECT_EQ(run.result, 1);
    return run.out;
}

} // namespace quorlyn_e2e
