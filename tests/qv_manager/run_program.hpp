#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  /// The exit status; 128 plus the signal when a signal ended the program,
  /// -1 when it did not end within 30 s, 127 when it could not be started.
  int exit_code = -1;
  std::string out;
  std::string err;
};

/// Runs a program (looked up in PATH) to its end with `input` on standard
/// input, and collects what it wrote to standard output and error.
ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::string& input = "");

/// Runs the qvkey binary of this build.
ProgramResult run_qvkey(const std::vector<std::string>& args,
                        const std::string& input = "");
