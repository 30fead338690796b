#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/e2e/virtual_screen.hpp"
#include "tests/support/child_process.hpp"

/// TrivondM7 started on the test's screen, with its window up. What it
/// writes (the pages' and the ticker's lines, its log) is read line by line.
/// The destructor ends it when the test has not.
class DesktopProgram {
public:
  /// `env`: "NAME=value" entries besides the test's own environment.
  explicit DesktopProgram(const VirtualScreen& screen, std::vector<std::string> env = {});

  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  unsigned long window() const {
    return window_;
  }

  pid_t pid() const {
    return process_.pid();
  }

  /// Reads on, at most `limit`, until a line that contains `text`; lines
  /// read past are not read again.
  bool wait_for_line(const std::string& text, std::chrono::milliseconds limit);

  /// Everything the program has written so far, for a failure's message.
  std::string output() const;

  /// Closes the window as the user does and waits, at most `limit`, for
  /// the program to end; its status as waitpid gives it.
  std::optional<int> close(std::chrono::milliseconds limit);

private:
  const VirtualScreen& screen_;
  ChildProcess process_;
  unsigned long window_ = 0;
};
