// The admin tool: its exit codes, its refusals, and that what it writes is
// what the library and the service read.

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>

#include "key_fixture.hpp"
#include "run_program.hpp"
#include "platform/qv_interface/pin_policy.hpp"
#include "platform/qv_interface/qv_record.hpp"
#include "service/key/base64.hpp"

namespace {

using qvsim::KeyState;

using AdminTool = KeyTest;

// Tests check the tool's messages by substring, so the rest of the wording may change freely.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each case must exit with 2, print its message, and leave the state file exactly as demo wrote
// it.
TEST_F(AdminTool, BadInputIsRefusedWithExitCode2AndChangesNothing) {
  ASSERT_EQ(run_qvkey({"demo"}).exit_code, 0);
  const std::string before = file_content();
  // A 16-character secret that the tool accepts; the cases vary one other argument against it.
  const std::string base32 = "GEZDGNBVGY3TQOJQ";
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Several bounds are probed at one past their largest accepted value: 65 bytes for a 64-byte
  // name or code, 256 for a one-byte rule, 65536 for the two-byte expire_days, and 4294967296,
  // which is 2^32, for the period.
  const Case cases[] = {
    {{"add", "X", "--secret", "GEZ1!"}, "not valid base32"},
    {{"add", "X", "--secret", "GEZDGN"}, "not valid base32"},
    {{"add", std::string(65, 'n'), "--secret", base32}, "at most 64 fit"},
    {{"add", "X", "--secret", base32, "--digits", "7"}, "digits must be 6 or 8"},
    {{"add", "X", "--secret", base32, "--algo", "md5"}, "sha1 or sha256"},
    {{"add", "X", "--secret", base32, "--period", "-1"}, "period must be a whole number"},
    {{"add", "X", "--secret", base32, "--period", "4294967296"}, "period must be"},
    {{"add", "GitHub", "--secret", base32}, "exists already"},
    {{"add", "X"}, "secret is missing"},
    {{"add", "X", "--secret"}, "needs a value"},
    {{"add", "X", "--secret", base32, "--secret", base32}, "given twice"},
    {{"remove", "Nope"}, "no record named 'Nope'"},
    {{"mode", "fast"}, "hw or sw"},
    {{"access", "set", std::string(65, 'c')}, "1 to 64 bytes"},
    {{"access", "max-tries", "0"}, "max-tries must be"},
    {{"policy", "init", "--min-length", "256"}, "--min-length must be"},
    {{"policy", "init", "--expire-days", "65536"}, "--expire-days must be"},
    {{"policy", "init", "--set-time", "soon"}, "--set-time must be"},
    {{"policy", "show", "--min-length", "3"}, "usage: qvkey policy"},
    {{"touch-mode", "delay", "soon"}, "delay must be"},
    {{"touch-mode", "sometimes"}, "usage: qvkey touch-mode"},
    {{"inject", "QV_OTP_Unknown", "1"}, "not a function of QV_Manager"},
    {{"inject", "QV_OTP_List", "0xZZ"}, "status must be"},
    {{"list", "--all"}, "unknown option --all"},
    {{"frobnicate"}, "unknown command"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = run_qvkey(c.args);
    EXPECT_EQ(result.exit_code, 2) << c.args[0] << " " << c.error;
    EXPECT_TRUE(contains(result.err, c.error)) << result.err;
    // ASSERT stops the loop at the first case that changed the file, since every later comparison
    // would then fail as well.
    ASSERT_EQ(file_content(), before) << c.args[0] << " " << c.error;
  }
  // In software mode the key keeps no access code of its own.
  const ProgramResult sw = run_qvkey({"access", "set", "1234"});
  // The demo key is in software mode, so setting an access code is refused as bad input even
  // though the arguments are valid.
  EXPECT_EQ(sw.exit_code, 2);
  EXPECT_TRUE(contains(sw.err, "software mode")) << sw.err;
  EXPECT_EQ(file_content(), before);
}

// In software mode the PIN is a digest in the policy record, which the
// key's own access code does not touch: setting or clearing that code there
// is refused with the way to the PIN, not reported as done.
TEST_F(AdminTool, AccessCodeCommandsAreRefusedInSoftwareMode) {
  ASSERT_EQ(run_qvkey({"demo"}).exit_code, 0);
  // A PIN is stored first, so the refusals below happen while a PIN digest exists and cannot be
  // mistaken for the no-PIN case.
  ASSERT_EQ(run_qvkey({"policy", "init", "--min-length", "6", "--code", "a1b2c3"}).exit_code, 0);
  const std::string before = file_content();
  const std::string hint = "the key is in software mode, where the service keeps the code in "
                           "the PIN policy (policy init --code); run 'qvkey mode hw' first";
  const std::vector<std::string> commands[] = {{"access", "set", "1234"}, {"access", "clear"}};
  for (const auto& command : commands) {
    const ProgramResult refused = run_qvkey(command);
    EXPECT_EQ(refused.exit_code, 2) << command[1];
    EXPECT_TRUE(contains(refused.err, hint)) << command[1] << ": " << refused.err;
    // A refusal prints nothing on standard output, so nothing there reads as success.
    EXPECT_EQ(refused.out, "") << command[1];
    EXPECT_EQ(file_content(), before) << command[1];
  }
  const ProgramResult status = run_qvkey({"status"});
  EXPECT_TRUE(contains(status.out, "PIN:           set, as its digest in the policy record"))
    << status.out;
}

TEST_F(AdminTool, TwentyFirstRecordIsRefused) {
  ASSERT_EQ(run_qvkey({"plug"}).exit_code, 0);
  // Twenty records fill the key; the tests treat that as the key's capacity.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(run_qvkey({"add", "r" + std::to_string(i), "--secret", "GEZDGNBV"}).exit_code, 0);
  const std::string before = file_content();
  const ProgramResult full = run_qvkey({"add", "r20", "--secret", "GEZDGNBV"});
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_TRUE(contains(full.err, "the key is full")) << full.err;
  EXPECT_EQ(file_content(), before);
}

TEST_F(AdminTool, PeriodZeroIsAddedWithAWarning) {
  ASSERT_EQ(run_qvkey({"plug"}).exit_code, 0);
  // "--secret -" makes the tool read the secret from standard input, given here as the second
  // argument.
  const ProgramResult added = run_qvkey({"add", "still", "--secret", "-", "--period", "0"},
                                        "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n");
  EXPECT_EQ(added.exit_code, 0) << added.err;
  EXPECT_TRUE(contains(added.err, "warning: period 0")) << added.err;
  std::string otp;
  // A period of 0 is not refused; the record still gives a code when it is calculated.
  ASSERT_EQ(calculate("still", 1700000000, "", &otp), qv_ok);
  EXPECT_EQ(otp, "755224");
}

TEST_F(AdminTool, FailuresExitWith1) {
  const ProgramResult none = run_qvkey({"list"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_TRUE(contains(none.err, "no simulated key")) << none.err;
  // A failed command on a missing key must not create the state file.
  EXPECT_FALSE(std::filesystem::exists(state_path_));

  ASSERT_EQ(run_qvkey({"demo"}).exit_code, 0);
  ASSERT_EQ(run_qvkey({"unplug"}).exit_code, 0);
  const ProgramResult unplugged = run_qvkey({"add", "X", "--secret", "GEZDGNBV"});
  EXPECT_EQ(unplugged.exit_code, 1);
  EXPECT_TRUE(contains(unplugged.err, "unplugged")) << unplugged.err;

  // The state file is overwritten with text that is not JSON, to check how each command handles a
  // corrupt state.
  std::ofstream(state_path_, std::ios::trunc) << "{ not json";
  // plug and demo would write a new state, yet with a corrupt file they must fail and leave it
  // byte for byte as it was.
  for (const char* command : {"list", "plug", "demo"}) {
    const ProgramResult corrupt = run_qvkey({command});
    EXPECT_EQ(corrupt.exit_code, 1) << command;
    EXPECT_TRUE(contains(corrupt.err, "not a valid key state")) << corrupt.err;
    EXPECT_EQ(file_content(), "{ not json");
  }
}

TEST_F(AdminTool, PolicyInitWritesTheRecordTheServiceReads) {
  ASSERT_EQ(run_qvkey({"plug"}).exit_code, 0);
  const ProgramResult init = run_qvkey(
    {"policy", "init", "--min-length", "4", "--min-digits", "1", "--min-upper", "1",
     "--min-special", "1", "--max-seq", "3", "--max-repeat", "2", "--expire-days", "5",
     "--code", "5826", "--set-time", "1706543134"});
  ASSERT_EQ(init.exit_code, 0) << init.err;

  QV_OTP records[qv_max_records] = {};
  ASSERT_EQ(qv_.List(qv_app_policy, records), qv_ok);
  // The policy is read back from the name of the first record of the policy application, which is
  // decoded from base64 before parsing.
  const auto bytes = base64_decode(record_name(records[0]));
  ASSERT_TRUE(bytes);
  const auto policy = pin_policy_from_bytes(*bytes);
  ASSERT_TRUE(policy);
  PinPolicy expected;
  expected.initialized = 1;
  // MD5 of "5826"
  const unsigned char digest[16] = {0x99, 0xf4, 0x2c, 0x47, 0x3a, 0xfe, 0x0e, 0xb4,
                                    0xbd, 0x04, 0x7a, 0xe1, 0x33, 0xb8, 0x51, 0xfc};
  std::copy(std::begin(digest), std::end(digest), expected.access_digest.begin());
  expected.set_time = 1706543134;
  expected.expire_days = 5;
  expected.min_length = 4;
  expected.min_digits = 1;
  expected.min_uppercase = 1;
  expected.min_special = 1;
  expected.max_sequential = 3;
  expected.max_repeat = 2;
  // Comparing with a policy built field by field checks every option's place in the stored form,
  // including the fields left at their defaults.
  EXPECT_EQ(*bytes, pin_policy_to_bytes(expected));

  const ProgramResult show = run_qvkey({"policy", "show"});
  EXPECT_EQ(show.exit_code, 0);
  // The time is shown both as the number passed with --set-time and as UTC text.
  EXPECT_TRUE(contains(show.out, "set time:       1706543134 (2024-01-29 15:45:34 UTC)"))
    << show.out;
  EXPECT_TRUE(contains(show.out, "max repeat:     2")) << show.out;
  EXPECT_TRUE(contains(show.out, "access digest:  set")) << show.out;
}

TEST_F(AdminTool, AccessCodeOfTheToolIsTheCodeTheLibraryChecks) {
  ASSERT_EQ(run_qvkey({"demo", "--hw"}).exit_code, 0);
  // In hardware mode the probe call is supported, whatever status it returns.
  EXPECT_NE(change_access("wunv582", "wunv582"), qv_access_not_supported);
  // "-" reads the code from standard input, so "4321" is the code the library must accept from
  // then on.
  ASSERT_EQ(run_qvkey({"access", "set", "-"}, "4321\n").exit_code, 0);
  EXPECT_EQ(verify("4321"), qv_ok);
  EXPECT_EQ(verify("1234"), qv_wrong_access_code);
  ASSERT_EQ(run_qvkey({"access", "clear"}).exit_code, 0);
  // 0xEE is preset so a library that does not write the flag cannot pass the check.
  uint8_t flag = 0xEE;
  ASSERT_EQ(qv_.HasAccess(qv_app_otp, &flag), qv_ok);
  EXPECT_EQ(flag, 0);
  // After switching back to software mode, the access calls are refused as not supported again.
  ASSERT_EQ(run_qvkey({"mode", "sw"}).exit_code, 0);
  EXPECT_EQ(change_access("wunv582", "wunv582"), qv_access_not_supported);
}

TEST_F(AdminTool, DemoProvisionsThreeRecordsAndAPolicy) {
  ASSERT_EQ(run_qvkey({"demo"}).exit_code, 0);
  QV_OTP records[qv_max_records] = {};
  ASSERT_EQ(qv_.List(qv_app_otp, records), qv_ok);
  EXPECT_EQ(record_name(records[0]), "GitHub");
  EXPECT_EQ(record_name(records[1]), "Mail");
  EXPECT_EQ(record_name(records[2]), "VPN");
  // An empty name marks the end of the listed records.
  EXPECT_EQ(record_name(records[3]), "");
  // The demo records differ in period and in param4, so the calculations below use more than one
  // setting.
  EXPECT_NE(records[0].period, records[1].period);
  EXPECT_NE(records[0].param4, records[2].param4);
  for (const char* name : {"GitHub", "Mail", "VPN"})
    EXPECT_EQ(calculate(name, 1700000000), qv_ok) << name;

  ASSERT_EQ(qv_.List(qv_app_policy, records), qv_ok);
  const auto bytes = base64_decode(record_name(records[0]));
  ASSERT_TRUE(bytes);
  const auto policy = pin_policy_from_bytes(*bytes);
  ASSERT_TRUE(policy);
  EXPECT_EQ(policy->initialized, 1);
  EXPECT_GT(policy->min_length, 0);
}

// A PIN set in software mode is no access code of the key: status says
// whether a PIN is set and where it is kept, in either mode.
TEST_F(AdminTool, StatusSaysWhetherAPinIsSetAndWhereItIsKept) {
  const std::string sw_none = "PIN:           none: the policy record holds no digest (software mode)";
  const std::string sw_set = "PIN:           set, as its digest in the policy record (software mode)";
  const std::string hw_none = "PIN:           none: the key holds no access code (hardware mode)";
  const std::string hw_set = "PIN:           set, as the key's access code (hardware mode)";
  struct Case {
    std::vector<std::vector<std::string>> commands;
    std::string pin_line;
  };
  const Case cases[] = {
    {{{"demo"}}, sw_none},
    {{{"demo"}, {"policy", "init", "--code", "a1b2c3"}}, sw_set},
    {{{"demo"}, {"policy", "clear"}}, sw_none},
    // The key's access code plays no part in software mode.
    {{{"demo", "--hw"}, {"access", "set", "a1b2c3"}, {"mode", "sw"}}, sw_none},
    {{{"demo", "--hw"}}, hw_none},
    {{{"demo", "--hw"}, {"access", "set", "a1b2c3"}}, hw_set},
    {{{"demo"}, {"policy", "init", "--code", "a1b2c3"}, {"mode", "hw"}}, hw_none},
  };
  // Each case runs its commands in order on the same state file, then checks the single PIN line
  // of status.
  for (const Case& c : cases) {
    std::string steps;
    for (const auto& command : c.commands) {
      const ProgramResult run = run_qvkey(command);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      // The command words are collected so a failing case shows the steps that led to it.
      steps += command[0] + (command.size() > 1 ? " " + command[1] : "") + "; ";
    }
    const ProgramResult status = run_qvkey({"status"});
    EXPECT_EQ(status.exit_code, 0);
    // The trailing newline makes the match cover the whole line, so a line that only begins with
    // the expected text does not pass.
    EXPECT_TRUE(contains(status.out, c.pin_line + "\n")) << steps << "\n" << status.out;
  }
}

} // namespace
