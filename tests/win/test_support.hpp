#pragma once

// Helpers of the platform tests: a temporary platform root, running a
// program, and reading the event logs.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "win/eventlog/event_record.hpp"

namespace trivond::win::test {

/// A fresh platform root in TRIVOND_PLATFORM_ROOT for the object's lifetime.
class TempRoot {
public:
  TempRoot();
  ~TempRoot();
  const std::filesystem::path& path() const {
    return dir_.path();
  }

private:
  TempDir dir_{"trivond-win-"};
  std::string previous_;
  bool had_previous_ = false;
};

struct RunResult {
  /// The exit status; 128 plus the signal when a signal ended the program,
  /// -1 when it did not end within 30 s, 127 when it could not be started.
  int exit_code = -1;
  std::string out;
  std::string err;
};

/// Runs the program with the arguments and the current environment plus
/// extra ("NAME=value" entries, replacing inherited ones), with no standard
/// input, and waits for it.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env = {});

/// The texts of the log's events of one source, in order.
std::vector<std::wstring> event_texts(const std::string& log, const std::wstring& source);

} // namespace trivond::win::test
