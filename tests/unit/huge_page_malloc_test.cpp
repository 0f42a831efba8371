// The C library's tunables with which the executables start again: the huge-page one added
// to whatever the user set, and never a second time.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/hugePageMalloc.h"

namespace {

// Checks which tunables string a restart would use for a given environment value. Null and the
// empty string give the huge-page tunable alone, with no colon after it; other tunables follow it
// unchanged. A string that already names glibc.malloc.hugetlb gives no value, even where the user
// set it to 0, so there is nothing to restart with.
struct TunablesCase {
    const char* name;
    const char* given;
    std::optional<std::string> restarted;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const TunablesCase& c, std::ostream* os) {
    *os << c.name;
}

class HugePageTunables : public testing::TestWithParam<TunablesCase> {};

TEST_P(HugePageTunables, AddTheHugePageTunableOnlyWhenItIsNotSet) {
    EXPECT_EQ(tunablesWithHugePages(GetParam().given), GetParam().restarted);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, HugePageTunables,
    testing::Values(TunablesCase{"unset", nullptr, "glibc.malloc.hugetlb=1"},
                    TunablesCase{"empty", "", "glibc.malloc.hugetlb=1"},
                    TunablesCase{
                        "others_kept", "glibc.malloc.check=3:glibc.malloc.perturb=0",
                        "glibc.malloc.hugetlb=1:glibc.malloc.check=3:glibc.malloc.perturb=0"},
                    TunablesCase{"set_already", "glibc.malloc.hugetlb=1", std::nullopt},
                    TunablesCase{"users_choice_kept",
                                 "glibc.malloc.perturb=0:glibc.malloc.hugetlb=0", std::nullopt}),
    [](const testing::TestParamInfo<TunablesCase>& info) { return std::string(info.param.name); });

} // namespace
