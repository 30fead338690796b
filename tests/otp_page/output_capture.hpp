#pragma once

// Records what the code under test prints to standard output and logs
// through spdlog's default logger, from any thread, while it lives.

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <spdlog/common.h>

namespace spdlog {
class logger;
}

class stdout_capture {
public:
  stdout_capture();
  ~stdout_capture();
  stdout_capture(const stdout_capture&) = delete;
  stdout_capture& operator=(const stdout_capture&) = delete;

  /// The complete lines printed so far.
  std::vector<std::string> lines() const;

private:
  class recording_buffer;
  std::unique_ptr<recording_buffer> buffer_;
  std::streambuf* previous_;
};

struct log_line {
  spdlog::level::level_enum level;
  std::string text;

  bool operator==(const log_line& other) const {
    return level == other.level && text == other.text;
  }
};

void PrintTo(const log_line& line, std::ostream* os);

class log_capture {
public:
  /// Installs a recording logger (all levels) as the default logger.
  log_capture();
  /// Puts the previous default logger back.
  ~log_capture();
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  std::vector<log_line> lines() const;

private:
  class recording_sink;
  std::shared_ptr<recording_sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};
