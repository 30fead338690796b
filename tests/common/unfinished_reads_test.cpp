// Which unfinished blocks give way when all together would pass their
// bound, and which ones have waited past a time.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/unfinished_reads.hpp"

namespace {

using namespace std::chrono_literals;
using reads = unfinished_reads<int>;

// Readers 0..3 in a bound of 100 bytes; `begin` starts their blocks one
// second apart, in the order given.
struct Fixture {
  int readers[4] = {0, 1, 2, 3};
  reads counted{100};
  reads::time_point start{};

  void begin(const std::vector<std::pair<int, size_t>>& begun) {
    std::vector<int*> none;
    auto t = start;
    for (auto [reader, size] : begun) {
      ASSERT_TRUE(counted.hold(readers[reader], size, t, none));
      t += 1s;
    }
    ASSERT_TRUE(none.empty());
  }

  std::vector<int> ids(const std::vector<int*>& of) {
    std::vector<int> result;
    for (auto* reader : of)
      result.push_back(*reader);
    return result;
  }
};

TEST(UnfinishedReads, TheBlocksThatBeganFirstGiveWay) {
  struct {
    std::string what;
    std::vector<std::pair<int, size_t>> begun;
    int reader;
    size_t size;
    bool held;
    std::vector<int> give_way;
    size_t total;
  } cases[] = {
    {"room left", {{0, 40}, {1, 40}}, 2, 20, true, {}, 100},
    {"the oldest makes room", {{0, 40}, {1, 40}}, 2, 21, true, {0}, 61},
    {"as many as it takes, oldest first", {{0, 30}, {1, 30}, {2, 30}}, 3, 70, true, {0, 1}, 100},
    {"a growing block counts what it holds now", {{0, 40}, {1, 40}}, 1, 60, true, {}, 100},
    {"a growing block makes room too", {{0, 40}, {1, 40}}, 1, 61, true, {0}, 61},
    {"the oldest gives way itself", {{0, 40}, {1, 40}}, 0, 61, false, {}, 40},
    {"older ones first, then itself", {{0, 30}, {1, 30}, {2, 30}}, 1, 80, false, {0}, 30},
    {"alone past the bound", {}, 0, 101, false, {}, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.begin(c.begun);
    std::vector<int*> give_way;
    EXPECT_EQ(f.counted.hold(f.readers[c.reader], c.size, f.start + 10s, give_way), c.held);
    EXPECT_EQ(f.ids(give_way), c.give_way);
    EXPECT_EQ(f.counted.held(), c.total);
  }
}

// A block keeps the time it began as it grows; a block forgotten counts
// nothing, and forgetting it again changes nothing.
TEST(UnfinishedReads, TheBlocksBegunBeforeATimeGoOldestFirst) {
  Fixture f;
  f.begin({{0, 10}, {1, 10}, {2, 10}});
  std::vector<int*> none;
  ASSERT_TRUE(f.counted.hold(f.readers[0], 50, f.start + 5s, none));
  EXPECT_EQ(f.counted.first_began(), f.start);
  EXPECT_EQ(f.ids(f.counted.begun_before(f.start + 2s)), (std::vector<int>{0, 1}));
  EXPECT_EQ(f.counted.held(), 10u);
  EXPECT_EQ(f.counted.first_began(), f.start + 2s);
  EXPECT_TRUE(f.counted.begun_before(f.start + 2s).empty());
  f.counted.forget(f.readers[2]);
  f.counted.forget(f.readers[2]);
  f.counted.forget(f.readers[3]);
  EXPECT_EQ(f.counted.held(), 0u);
  EXPECT_EQ(f.counted.first_began(), std::nullopt);
}

} // namespace
