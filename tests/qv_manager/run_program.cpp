/*
 * Runs a program as a child with the given text on standard input, keeping its output and error
 * apart; run_qvkey puts this build's qvkey path first.
 */
#include "run_program.hpp"

#include "tests/support/child_process.hpp"

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input) {
  ChildProcess::Options options{argv};
  options.separate_error = true;
  ProgramRun run = run_to_end(std::move(options), input);
  return {run.exit_code, run.output, run.error};
}

ProgramResult run_qvkey(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv{QVKEY_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input);
}
