/*
 * Swaps spdlog's default logger for one that sends every message, at any level, into an in-memory
 * sink, and puts the old default back on destruction; tests read the recorded lines while the
 * capture lives.
 */
#include "tests/support/log_capture.hpp"

#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

// base_sink holds mutex_ around each sink_it_ call, so lines() can take the same mutex and copy
// the lines consistently while other threads log.
class log_capture::recording_sink : public spdlog::sinks::base_sink<std::mutex> {
public:
  std::vector<log_line> lines() {
    std::lock_guard<std::mutex> guard{mutex_};
    return lines_;
  }

protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string{msg.payload.data(), msg.payload.size()}});
  }

  void flush_() override {
  }

private:
  std::vector<log_line> lines_;
};

void PrintTo(const log_line& line, std::ostream* os) {
  auto level = spdlog::level::to_string_view(line.level);
  *os << std::string(level.data(), level.size()) << ": \"" << line.text << '"';
}

log_capture::log_capture()
  : sink_(std::make_shared<recording_sink>()),
    previous_(spdlog::default_logger()) {
  auto logger = std::make_shared<spdlog::logger>("captured", sink_);
  // Trace is the lowest level, so the logger filters nothing before it reaches the sink.
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(std::move(logger));
}

log_capture::~log_capture() {
  spdlog::set_default_logger(previous_);
}

std::vector<log_line> log_capture::lines() const {
  return sink_->lines();
}

std::optional<log_line> log_capture::last_line() const {
  auto all = lines();
  if (all.empty())
    return std::nullopt;
  return all.back();
}
