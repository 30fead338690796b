#pragma once

// Records what the code under test prints to standard output, from any
// thread, while it lives.

#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

class stdout_capture {
public:
  stdout_capture();
  ~stdout_capture();
  stdout_capture(const stdout_capture&) = delete;
  stdout_capture& operator=(const stdout_capture&) = delete;

  /// The complete lines printed so far.
  std::vector<std::string> lines() const;
  /// The complete line printed last; none before the first.
  std::optional<std::string> last_line() const;

private:
  class recording_buffer;
  std::unique_ptr<recording_buffer> buffer_;
  std::streambuf* previous_;
};
