/*
 * Runs the key admin tool and oathtool for the end-to-end tests. run executes a command with a 10
 * s limit and throws with the tool's output on any nonzero exit. hex_text turns bytes into
 * lowercase hex, two digits per byte; for example, bytes 0x0a and 0xff become "0aff".
 * oathtool_codes gives a record's code at a time and at one period earlier.
 */
#include "tests/e2e/key_admin.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "tests/support/child_process.hpp"
#include "tests/support/oathtool.hpp"

using namespace std::chrono_literals;

namespace {

std::string run(std::vector<std::string> argv) {
  // The program name is copied before argv is moved, so the error message can still name it.
  const std::string what = argv.front();
  ProgramRun tool = run_to_end({std::move(argv)}, {}, 10s);
  if (tool.exit_code != 0)
    throw std::runtime_error(what + " failed: " + tool.output);
  return tool.output;
}

} // namespace

std::string hex_text(const std::string& bytes) {
  std::string text;
  char digits[3];
  for (unsigned char byte : bytes) {
    // Taking each byte as unsigned char keeps its value between 0 and 255, so it always yields
    // exactly two digits, which fill the three-byte buffer along with the terminator.
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

void qvkey(std::vector<std::string> args) {
  args.insert(args.begin(), QVKEY_PATH);
  run(std::move(args));
}

std::vector<std::string> oathtool_codes(const qvsim::KeyRecord& record, std::time_t at) {
  const OathtoolRecord oath{hex_text(record.secret), static_cast<int>(record.period),
                            static_cast<int>(record.digits),
                            record.algorithm == qvsim::Algorithm::sha256 ? "sha256" : "sha1",
                            OathtoolRecord::Encoding::hex};
  // For example, with a 30 s period and a time of 1000, this gives the codes for 1000 and 970,
  // which covers a copy made just before a step boundary.
  return {oathtool_code(oath, at), oathtool_code(oath, at - oath.period)};
}
