// Commands on the OTP records of application 240: add, remove, list.

#include <cstdio>

#include "platform/qv_interface/qv_interface.hpp"
#include "platform/qvkey/arguments.hpp"
#include "platform/qvkey/base32.hpp"
#include "platform/qvkey/cli_error.hpp"
#include "platform/qvkey/commands.hpp"
#include "platform/qvkey/key_session.hpp"

using namespace qvsim;

namespace {

// Any value other than sha256 prints as SHA1.
const char* algorithm_text(Algorithm algorithm) {
  return algorithm == Algorithm::sha256 ? "SHA256" : "SHA1";
}

constexpr char add_usage[] =
  "add NAME --secret BASE32 [--period N] [--digits 6|8] [--algo sha1|sha256]";

// Options not given keep KeyRecord's own defaults; record_problem is the last check, and any
// non-empty text it returns refuses the record with that text.
KeyRecord record_from_args(const ParsedArgs& parsed) {
  KeyRecord record;
  record.name = parsed.positional[0];
  const auto secret_text = parsed.value("--secret");
  if (!secret_text)
    throw UsageError(std::string{"the secret is missing; usage: qvkey "} + add_usage);
  // The value goes through secret_argument before decoding, and a decode failure is reported as a
  // usage error, not a runtime failure.
  const auto secret = base32_decode(secret_argument(*secret_text));
  if (!secret)
    throw UsageError("the secret is not valid base32 (letters A-Z, digits 2-7, '=' padding)");
  record.secret = *secret;
  if (auto period = parsed.value("--period"))
    record.period = static_cast<uint32_t>(
      parse_unsigned(*period, "period", 0, UINT32_MAX));
  if (auto digits = parsed.value("--digits")) {
    if (*digits != "6" && *digits != "8")
      throw UsageError("digits must be 6 or 8, not '" + *digits + "'");
    record.digits = *digits == "6" ? 6 : 8;
  }
  if (auto algo = parsed.value("--algo")) {
    if (*algo != "sha1" && *algo != "sha256")
      throw UsageError("algorithm must be sha1 or sha256, not '" + *algo + "'");
    record.algorithm = *algo == "sha1" ? Algorithm::sha1 : Algorithm::sha256;
  }
  if (const std::string problem = record_problem(record); !problem.empty())
    throw UsageError("cannot add '" + record.name + "': " + problem);
  return record;
}

} // namespace

// The duplicate-name and capacity checks run inside update_key on the locked state, and a
// UsageError thrown there leaves the key unwritten.
void add_command(const Args& args) {
  const ParsedArgs parsed =
    parse_args(args, {"--secret", "--period", "--digits", "--algo"});
  expect_positional(parsed, 1, add_usage);
  const KeyRecord record = record_from_args(parsed);
  update_key(KeyNeed::plugged, [&](KeyState& state) {
    if (find_record(state.otp_records, record.name))
      throw UsageError("a record named '" + record.name + "' exists already");
    if (state.otp_records.size() >= qv_max_records)
      throw UsageError("the key is full: it holds 20 records");
    state.otp_records.push_back(record);
  });
  // The warning is printed only after the record has been stored.
  if (record.period == 0)
    std::fprintf(stderr, "qvkey: warning: period 0: every code of '%s' uses "
                         "counter 0 and never changes\n",
                 record.name.c_str());
  std::printf("added '%s': %u s, %u digits, %s\n", record.name.c_str(),
              record.period, record.digits, algorithm_text(record.algorithm));
}

// find_record yields a zero-based index; erasing shifts every later record down one slot, so the
// SLOT numbers shown by list change.
void remove_command(const Args& args) {
  const ParsedArgs parsed = parse_args(args, {});
  expect_positional(parsed, 1, "remove NAME");
  const std::string& name = parsed.positional[0];
  update_key(KeyNeed::plugged, [&](KeyState& state) {
    const auto index = find_record(state.otp_records, name);
    if (!index)
      throw UsageError("no record named '" + name + "'");
    state.otp_records.erase(state.otp_records.begin()
                            + static_cast<std::ptrdiff_t>(*index));
  });
  std::printf("removed '%s'\n", name.c_str());
}

void list_command(const Args& args) {
  expect_positional(parse_args(args, {}), 0, "list");
  const KeyState state = read_key(KeyNeed::plugged);
  if (state.otp_records.empty()) {
    std::printf("no records\n");
    return;
  }
  // SLOT is the record's zero-based position in otp_records, in insertion order.
  std::printf("%-4s %-8s %-6s %-9s %s\n", "SLOT", "PERIOD", "DIGITS", "ALGORITHM", "NAME");
  for (size_t i = 0; i < state.otp_records.size(); ++i) {
    const KeyRecord& record = state.otp_records[i];
    std::printf("%-4zu %-8u %-6u %-9s %s\n", i, record.period, record.digits,
                algorithm_text(record.algorithm), record.name.c_str());
  }
}
