// The lines about what peers sent are limited in rate all together: in each
// window of a second the first ten are written, and the next line after the
// window first writes how many were left out. Time is the test's own.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/peer_notes.hpp"
#include "tests/support/log_capture.hpp"

using namespace std::chrono_literals;
using testing::ElementsAreArray;

namespace {

constexpr size_t budget = peer_note_budget::lines_per_window;

std::string left_out(uint64_t count) {
  return "... " + std::to_string(count) + " more notes about what peers sent were left out";
}

class PeerNotes : public testing::Test {
protected:
  // Line `n`, at `at` after the start.
  void note(size_t n, std::chrono::milliseconds at) {
    now = start + at;
    notes.note([n] { spdlog::warn("line {}", n); });
  }

  std::vector<std::string> written() const {
    std::vector<std::string> texts;
    for (const auto& line : logs.lines()) {
      EXPECT_EQ(line.level, spdlog::level::warn) << line.text;
      texts.push_back(line.text);
    }
    return texts;
  }

  log_capture logs;
  const peer_note_budget::time_point start{std::chrono::hours{1}};
  peer_note_budget::time_point now = start;
  peer_note_budget notes{[this] { return now; }};
};

TEST_F(PeerNotes, TenAWindowThenTheCountOfTheRest) {
  const struct {
    size_t windows;
    size_t per_window;  // spread over the window, the last at 999 ms
  } cases[] = {
    {1, 1},
    {1, budget},
    {1, budget + 1},
    {1, 5000},
    {3, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.windows) + " windows of " + std::to_string(c.per_window));
    log_capture case_logs;
    peer_note_budget case_notes{[this] { return now; }};
    std::vector<std::string> expected;
    size_t n = 0;
    for (size_t w = 0; w < c.windows; ++w) {
      for (size_t i = 0; i < c.per_window; ++i, ++n) {
        const auto spread = c.per_window > 1 ? 999 * i / (c.per_window - 1) : 0;
        now = start + std::chrono::seconds(w) + std::chrono::milliseconds(spread);
        case_notes.note([n] { spdlog::warn("line {}", n); });
        if (i < budget)
          expected.push_back("line " + std::to_string(n));
      }
      if (c.per_window > budget)
        expected.push_back(left_out(c.per_window - budget));
    }
    // The next line, once the last window has passed.
    now = start + std::chrono::seconds(c.windows);
    case_notes.note([n] { spdlog::warn("line {}", n); });
    expected.push_back("line " + std::to_string(n));

    std::vector<std::string> texts;
    for (const auto& line : case_logs.lines())
      texts.push_back(line.text);
    EXPECT_THAT(texts, ElementsAreArray(expected));
  }
}

// A window opens with its first line: lines a second apart from it are in
// the next one, whatever the clock's own seconds.
TEST_F(PeerNotes, AWindowOpensWithItsFirstLine) {
  size_t n = 0;
  note(n++, 900ms);
  for (size_t i = 0; i < budget; ++i)
    note(n++, 1899ms);
  note(n++, 1900ms);
  EXPECT_THAT(written(), ElementsAreArray({"line 0", "line 1", "line 2", "line 3", "line 4",
                                           "line 5", "line 6", "line 7", "line 8", "line 9",
                                           left_out(1).c_str(), "line 11"}));
}

// Lines from several threads at once each count: all beyond the budget are
// in the count.
TEST_F(PeerNotes, LinesFromManyThreadsAllCount) {
  constexpr size_t threads = 4;
  constexpr size_t each = 2500;
  std::vector<std::thread> writers;
  for (size_t t = 0; t < threads; ++t)
    writers.emplace_back([this] {
      for (size_t i = 0; i < each; ++i)
        notes.note([] { spdlog::warn("a line"); });
    });
  for (auto& writer : writers)
    writer.join();
  note(0, 1s);
  auto texts = written();
  ASSERT_EQ(texts.size(), budget + 2);
  EXPECT_EQ(texts[budget], left_out(threads * each - budget));
  EXPECT_EQ(texts[budget + 1], "line 0");
}

// The process's budget writes a warning, formatted.
TEST_F(PeerNotes, AWarningOfTheProcess) {
  peer_warning("[{}] ignored {} ({})", "FidoOTPActor", "an error message", 3);
  EXPECT_THAT(logs.lines(), ElementsAreArray({log_line{
                              spdlog::level::warn, "[FidoOTPActor] ignored an error message (3)"}}));
}

} // namespace
