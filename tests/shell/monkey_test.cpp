// The monkey on the whole program: a few thousand keys per seed, each seed
// in a fresh directory. Every seed must file at least one estimate, and
// every range of seeds must also revise, delete and print.
//
// More seeds by hand, e.g. 1000 seeds of 10000 keys:
//   CINQUOTE_MONKEY_SEEDS=21-1020 CINQUOTE_MONKEY_KEYS=10000
//   build/tests/shell/monkey_tests --gtest_filter='*Environment*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "monkey.h"
#include "test_files.h"

namespace {

constexpr int kKeysPerSeed = 3000;

struct SeedRange {
  int first, last;
};

void RunSeeds(SeedRange range, int keys, bool everyKind) {
  monkey::Reach total;
  for (int seed = range.first; seed <= range.last; ++seed) {
    testsupport::TempDir dir;
    monkey::Outcome out = monkey::RunMonkey(static_cast<uint64_t>(seed), keys);
    std::printf("monkey seed %d: %s\n", seed, monkey::Describe(out.reach).c_str());
    for (const std::string& failure : out.failures) ADD_FAILURE() << failure;
    EXPECT_GT(out.reach.saves, 0) << "seed " << seed << " filed nothing: the monkey never reached the filing";
    total.saves += out.reach.saves;
    total.modifies += out.reach.modifies;
    total.deletes += out.reach.deletes;
    total.prints += out.reach.prints;
    total.rateCardPrints += out.reach.rateCardPrints;
    total.views += out.reach.views;
    total.runs += out.reach.runs;
    total.aborts += out.reach.aborts;
    total.keys += out.reach.keys;
    total.unknownScreens += out.reach.unknownScreens;
  }
  std::printf("monkey seeds %d-%d: %s\n", range.first, range.last, monkey::Describe(total).c_str());
  if (!everyKind) return;
  EXPECT_GT(total.modifies, 0) << "no revision filed";
  EXPECT_GT(total.deletes, 0) << "no estimate deleted";
  EXPECT_GT(total.prints, 0) << "no estimate printed";
}

class MonkeySeeds : public ::testing::TestWithParam<SeedRange> {};

TEST_P(MonkeySeeds, FilesWhatItTypedAndLeavesADataSetThatPassesTheChecker) {
  RunSeeds(GetParam(), kKeysPerSeed, true);
}

INSTANTIATE_TEST_SUITE_P(Ci, MonkeySeeds,
                         ::testing::Values(SeedRange{1, 5}, SeedRange{6, 10}, SeedRange{11, 15}, SeedRange{16, 20}),
                         [](const ::testing::TestParamInfo<SeedRange>& seeds) {
                           return "Seeds" + std::to_string(seeds.param.first) + "To" +
                                  std::to_string(seeds.param.last);
                         });

// Seeds that found a fault, kept as the monkey stands today (a change to its
// choices gives every seed another stream): 39 pressed Alt+F7 and 186 Shift+F6
// at "Update another estimate? (y/n)", which took their scan codes for an
// "n" and a "Y".
TEST(Monkey, SeedsThatFoundFaults) {
  for (int seed : {39, 186}) RunSeeds(SeedRange{seed, seed}, kKeysPerSeed, false);
}

TEST(Monkey, SeedsFromTheEnvironment) {
  const char* seeds = std::getenv("CINQUOTE_MONKEY_SEEDS");
  if (seeds == nullptr) GTEST_SKIP() << "set CINQUOTE_MONKEY_SEEDS=first-last to run more seeds";
  SeedRange range{0, 0};
  if (std::sscanf(seeds, "%d-%d", &range.first, &range.last) != 2) range.last = range.first = std::atoi(seeds);
  const char* keys = std::getenv("CINQUOTE_MONKEY_KEYS");
  RunSeeds(range, keys != nullptr ? std::atoi(keys) : kKeysPerSeed, false);
}

}  // namespace
