#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include <spdlog/spdlog.h>

/// The lines a program writes about what its peers sent (a message it
/// refused, dropped or did not know), limited in rate all together: a local
/// client can send tens of thousands of small frames a second, and a line
/// for each would fill the program's output file by gigabytes an hour.
///
/// A window opens with the first line after the last window has passed; in
/// it, the first `lines_per_window` lines are written and the rest only
/// counted. The next line after the window first writes, as a warning, how
/// many were left out, and opens the next window. Safe to use from any
/// thread; each line is written while the budget's lock is held, so that
/// the count of the lines left out always comes before the lines after them.
class peer_note_budget {
public:
  using time_point = std::chrono::steady_clock::time_point;
  using clock = std::function<time_point()>;

  static constexpr size_t lines_per_window = 10;
  static constexpr std::chrono::seconds window{1};

  /// `now` reads the time; tests give a clock of their own.
  explicit peer_note_budget(clock now = [] { return std::chrono::steady_clock::now(); });

  /// Calls `write`, which writes one line, when the budget allows.
  template <class Write>
  void note(Write&& write) {
    std::lock_guard<std::mutex> guard{mutex_};
    if (admit())
      write();
  }

private:
  // Opens a new window when the last one has passed, writing its count of
  // lines left out; true when the window has room for one more line.
  bool admit();

  std::mutex mutex_;
  clock now_;
  bool open_ = false;
  time_point opened_;
  size_t written_ = 0;
  uint64_t left_out_ = 0;
};

/// The one budget of the process.
peer_note_budget& peer_notes();

/// A warning about what a peer sent, within the budget of the process; the
/// arguments are formatted only when the line is written.
template <class... Ts>
void peer_warning(spdlog::format_string_t<Ts...> format, Ts&&... args) {
  peer_notes().note([&] { spdlog::warn(format, std::forward<Ts>(args)...); });
}
