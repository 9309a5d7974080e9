// The CPU count every thread pool sizes itself by, and the names of the tricks benchmarks switch off.
#include <gtest/gtest.h>

#include <sched.h>

#include "base/tricks.h"
#include "base/usable_cpus.h"

namespace pelloran {
namespace {

// Checks how a CPU quota is read and turned into a thread count, with fixed inputs, then holds the
// count of the running machine between one and the size of its affinity mask. Quota and period
// divide into a number of CPUs, and no limit or an unreadable text gives nullopt. A separate test
// turns comma-separated trick names into a bit mask.
TEST(UsableCpusTest, QuotaTextsAndRounding) {
    EXPECT_EQ(quota_from_cpu_max("max 100000\n"), std::nullopt);
    EXPECT_EQ(quota_from_cpu_max("200000 100000\n"), 2.0);
    EXPECT_EQ(quota_from_cpu_max("150000 100000"), 1.5);
    EXPECT_EQ(quota_from_cpu_max("garbage"), std::nullopt);
    EXPECT_EQ(quota_from_cfs(-1, 100000), std::nullopt);
    EXPECT_EQ(quota_from_cfs(50000, 100000), 0.5);

    struct Case {
        unsigned affinity;
        std::optional<double> quota;
        unsigned cpus;
    };
    // The quota is rounded up, capped by the affinity and kept at one or more: 1.5 gives 2, 8.0 on
    // two CPUs gives 2, 0.5 gives 1.
    const Case cases[] = {
        {15, std::nullopt, 15}, {15, 2.0, 2}, {15, 1.5, 2}, {15, 0.5, 1}, {2, 8.0, 2}, {0, std::nullopt, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(cpus_within_quota(c.affinity, c.quota), c.cpus) << c.affinity;
}

TEST(UsableCpusTest, NeverMoreThanTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_GE(usable_cpus(), 1u);
    EXPECT_LE(usable_cpus(), static_cast<unsigned>(CPU_COUNT(&set)));
}

TEST(TricksTest, NamesAreReadAsWritten) {
    const auto bit = [](Trick t) { return std::uint32_t{1} << static_cast<unsigned>(t); };
    EXPECT_EQ(tricks_named(""), 0u);
    EXPECT_EQ(tricks_named("prefault"), bit(Trick::prefault));
    // An unknown name adds no bit and does not disturb its neighbours.
    EXPECT_EQ(tricks_named("avx2,parallel-check,nonsense"), bit(Trick::avx2) | bit(Trick::parallel_check));
    EXPECT_EQ(tricks_named("map,crc-fold"), bit(Trick::map_read) | bit(Trick::crc_fold));
    EXPECT_EQ(tricks_named("all"), bit(Trick::parallel_check) | bit(Trick::prefault) | bit(Trick::print_pieces) |
                                       bit(Trick::wide_search) | bit(Trick::avx2) | bit(Trick::map_read) |
                                       bit(Trick::crc_fold));
}

}  // namespace
}  // namespace pelloran
