/*
 * Computes a reference TOTP code by running oathtool as a child process, with the record's fields
 * as options, and returning the first line it prints.
 */
#include "tests/support/oathtool.hpp"

#include <chrono>
#include <stdexcept>

#include "tests/support/child_process.hpp"

std::string oathtool_code(const OathtoolRecord& record, int64_t at) {
  std::vector<std::string> argv = {
    "oathtool",
    "--totp=" + record.algorithm,
    "--digits=" + std::to_string(record.digits),
    "--time-step-size=" + std::to_string(record.period) + "s",
    "--now=@" + std::to_string(at)};
  if (record.encoding == OathtoolRecord::Encoding::base32)
    argv.push_back("--base32");
  argv.push_back(record.secret);
  ChildProcess::Options options{argv};
  // Keeps oathtool's error text out of the output, so the code is the first output line and the
  // error text can go into the exception.
  options.separate_error = true;
  ProgramRun run = run_to_end(std::move(options), {}, std::chrono::seconds(10));
  if (run.exit_code != 0)
    throw std::runtime_error("oathtool (scripts/install-deps.sh installs it) failed with "
                             + std::to_string(run.exit_code) + ": " + run.error);
  return run.output.substr(0, run.output.find('\n'));
}
