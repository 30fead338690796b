#pragma once

// Records what is logged through spdlog's default logger while it lives.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <spdlog/common.h>

namespace spdlog {
class logger;
}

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
  /// The line logged last; none when nothing has been logged.
  std::optional<log_line> last_line() const;

private:
  class recording_sink;
  std::shared_ptr<recording_sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};
