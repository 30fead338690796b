// The shared state file: no key, corrupt files, concurrent processes,
// writers that are killed, changes that only the file's bytes show, and
// what counts as a change that must be written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "key_fixture.hpp"
#include "platform/qv_manager/state_file.hpp"
#include "run_program.hpp"

namespace {

using qvsim::Algorithm;
using qvsim::KeyState;

using StateFileTest = KeyTest;

// Without a state file every call reports no key and none of them creates the file; an unplugged
// key saved in the file answers the same way.
TEST_F(StateFileTest, NoFileOrAnUnpluggedKeyMeansNoKey) {
  uint32_t count = 0;
  QV_DEVICE_INFO info;
  QV_OTP records[qv_max_records];
  EXPECT_EQ(qv_.ListDevice(&count), qv_no_key);
  EXPECT_EQ(qv_.GetDeviceInfo(&info), qv_no_key);
  EXPECT_EQ(qv_.List(qv_app_otp, records), qv_no_key);
  EXPECT_FALSE(std::filesystem::exists(state_path_));

  KeyState state;
  state.plugged = false;
  put_state(state);
  EXPECT_EQ(qv_.ListDevice(&count), qv_no_key);
  EXPECT_EQ(qv_.GetDeviceInfo(&info), qv_no_key);
  EXPECT_EQ(qv_.List(qv_app_otp, records), qv_no_key);
}

TEST_F(StateFileTest, CorruptFileIsReportedAndLeftAsItIs) {
  // The four contents cover an empty file, cut-off JSON, JSON that is not an object, and an object
  // missing the key's fields.
  const std::string corrupt[] = {
    "",
    "{\"format\": 1, \"plugged\": tr",
    "[1, 2, 3]",
    "{\"format\": 1}",
  };
  for (const std::string& content : corrupt) {
    std::ofstream(state_path_, std::ios::binary | std::ios::trunc) << content;
    uint32_t count = 0;
    // The message on standard error must name the file and say why it was refused.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qv_.ListDevice(&count), qv_state_failure) << content;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(state_path_), std::string::npos) << err;
    EXPECT_NE(err.find("not a valid key state"), std::string::npos) << err;
    // The corrupt file is left byte for byte as it was, not overwritten with a fresh state.
    EXPECT_EQ(file_content(), content);
  }
}

TEST_F(StateFileTest, OutOfRangeValuesAreCorruptToo) {
  KeyState state;
  state.otp_records = {otp_record("GitHub", "secret")};
  put_state(state);
  // The file written for a valid state is the base that each edit starts from, so every case
  // differs from a loadable file in one value only.
  const std::string valid = file_content();
  // The edits give 7 digits, a negative period, a 65-character name, a secret the loader must
  // refuse and an unknown mode.
  const std::pair<std::string, std::string> edits[] = {
    {"\"digits\": 6", "\"digits\": 7"},
    {"\"period\": 30", "\"period\": -30"},
    {"\"name\": \"GitHub\"", "\"name\": \"" + std::string(65, 'n') + "\""},
    {"\"secret\": \"736563726574\"", "\"secret\": \"7g\""},
    {"\"mode\": \"software\"", "\"mode\": \"turbo\""},
  };
  for (const auto& [from, to] : edits) {
    std::string content = valid;
    const auto at = content.find(from);
    // If the writer's formatting changes and the text is not found, the test stops here instead of
    // loading an unedited, valid file.
    ASSERT_NE(at, std::string::npos) << from;
    content.replace(at, from.size(), to);
    std::ofstream(state_path_, std::ios::binary | std::ios::trunc) << content;
    QV_OTP records[qv_max_records];
    testing::internal::CaptureStderr();
    EXPECT_EQ(qv_.List(qv_app_otp, records), qv_state_failure) << to;
    // The error text is captured only to keep it out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(file_content(), content);
  }
}

// Files written before an injection could skip calls hold no count: none is
// skipped.
TEST_F(StateFileTest, AnInjectionWithoutASkipCountSkipsNothing) {
  KeyState state;
  state.injections["QV_OTP_List"] = {0x2a, true};
  put_state(state);
  std::string content = file_content();
  const auto at = content.find("\"skip\": 0");
  ASSERT_NE(at, std::string::npos) << content;
  // The erase runs from the comma before the skip key through its value, so the JSON stays valid:
  // `{..., "skip": 0}` becomes `{...}`.
  const auto comma = content.rfind(',', at);
  content.erase(comma, at + std::string{"\"skip\": 0"}.size() - comma);
  std::ofstream(state_path_, std::ios::binary | std::ios::trunc) << content;
  QV_OTP records[qv_max_records];
  // The missing count reads as zero: the first call already gets the status, and since it fires
  // once, the second does not.
  EXPECT_EQ(qv_.List(qv_app_otp, records), 0x2au);
  EXPECT_EQ(qv_.List(qv_app_otp, records), qv_ok);
}

TEST_F(StateFileTest, ProcessesUpdatingAtOnceLoseNoUpdate) {
  KeyState state;
  state.hardware_mode = true;
  // The high limit keeps the 300 wrong tries below it, so the key never locks mid-test.
  state.max_wrong_tries = 100000;
  put_state(state);
  ASSERT_EQ(set_access("1234"), qv_ok);

  // Two processes count wrong codes through the library while the admin
  // tool gives touches, all on the same file.
  constexpr int tries_per_child = 150;
  constexpr int touches = 10;
  // Each child is a fork of this process that calls the library directly; it exits 0 only if every
  // one of its tries was refused as a wrong code.
  auto start_child = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      bool all_wrong = true;
      for (int i = 0; i < tries_per_child; ++i)
        all_wrong = all_wrong && verify("0000") == qv_wrong_access_code;
      // _exit leaves without atexit handlers or static destructors, so the forked copy runs none
      // of the process's exit-time cleanup.
      _exit(all_wrong ? 0 : 1);
    }
    return pid;
  };
  ForkedChild first(start_child());
  ForkedChild second(start_child());
  for (int i = 0; i < touches; ++i)
    ASSERT_EQ(run_qvkey({"touch"}).exit_code, 0);
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);

  const KeyState after = get_state();
  // Each count must equal the sum of all increments, 2 × 150 = 300 wrong tries and 10 touches; a
  // read-modify-write overlapping another would lose some.
  EXPECT_EQ(after.wrong_tries, 2u * tries_per_child);
  EXPECT_EQ(after.touch.pending, static_cast<uint32_t>(touches));
}

TEST_F(StateFileTest, KilledWriterLeavesTheOldOrTheNewState) {
  // Every state that the writer writes has 20 records of one generation, so
  // a torn or mixed state shows as records of different generations.
  auto generation_state = [](int generation) {
    KeyState state;
    for (int i = 0; i < 20; ++i)
      state.otp_records.push_back(
        otp_record("gen" + std::to_string(generation) + "-" + std::to_string(i),
                   std::string(64, static_cast<char>('a' + generation % 26))));
    return state;
  };
  auto generation_of = [](const KeyState& state) {
    const std::string& name = state.otp_records.at(0).name;
    // The generation sits between "gen" and the first '-': "gen12-3" gives substr(3, 5 - 3) =
    // "12".
    return std::stoi(name.substr(3, name.find('-') - 3));
  };
  put_state(generation_state(0));

  int last_generation = 0;
  // Each round starts a writer at the generation after the last one seen, then kills it at a
  // different moment.
  for (int round = 0; round < 25; ++round) {
    const int first = last_generation + 1;
    const pid_t pid = fork();
    if (pid == 0) {
      // The writer loops until it is killed, locking and writing the next generation each time; a
      // failed lock or write ends it with status 1.
      for (int generation = first;; ++generation) {
        qvsim::StateFile file(state_path_);
        std::string error;
        if (file.lock(false, error) != qvsim::LockResult::locked
            || !file.write(generation_state(generation), error))
          _exit(1);
      }
    }
    ForkedChild writer(pid);
    // The delay runs from 1 to 20 ms, stepping by 7 mod 20 (round 0 → 1 ms, round 3 → 2 ms), so
    // the kills land at varied points of a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + (round * 7) % 20));
    writer.kill_now();

    const KeyState state = get_state();
    ASSERT_EQ(state.otp_records.size(), 20u);
    const int generation = generation_of(state);
    for (const auto& record : state.otp_records)
      ASSERT_EQ(record.name.rfind("gen" + std::to_string(generation) + "-", 0), 0u)
        << "a state mixed from two writes";
    // The generation may equal the last one when the writer was killed before finishing its first
    // write, but it must never go back.
    EXPECT_GE(generation, last_generation);
    last_generation = generation;
  }
}

// Runs `change`, then sets the file's timestamps back to what they were, so
// that only its bytes tell that it changed, as when two writes fall into
// one tick of the file system's clock. Its size must not change either.
void change_behind_timestamps(const std::string& path,
                              const std::function<void()>& change) {
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  change();
  // The access and modification times from before the change are put back, in the order utimensat
  // expects.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // The size must stay too, so the change shows only in the bytes.
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

std::string first_name(const QV_OTP (&records)[qv_max_records]) {
  // A name that fills its field has no terminator, so its length is bounded by the field's size.
  const auto* name = reinterpret_cast<const char*>(records[0].name);
  return {name, strnlen(name, sizeof(records[0].name))};
}

TEST_F(StateFileTest, ChangesByOthersAreSeenWhenSizeAndTimestampsStay) {
  KeyState state;
  state.otp_records = {otp_record("GitHub", "secret")};
  put_state(state);
  QV_OTP records[qv_max_records];
  // has_code starts at 9 so that a written 0 can be told from an untouched value.
  uint8_t has_code = 9;
  ASSERT_EQ(qv_.List(qv_app_otp, records), qv_ok);
  ASSERT_EQ(first_name(records), "GitHub");
  // In software mode HasAccess answers qv_access_not_supported; that is the answer the mode change
  // must alter.
  ASSERT_EQ(qv_.HasAccess(qv_app_otp, &has_code), qv_access_not_supported);

  // The admin tool, another process, switches "software" to "hardware".
  change_behind_timestamps(state_path_, [] {
    ASSERT_EQ(run_qvkey({"mode", "hw"}).exit_code, 0);
  });
  // The hardware mode reaches this process although the file's size and timestamps match what it
  // saw before.
  EXPECT_EQ(qv_.HasAccess(qv_app_otp, &has_code), qv_ok);
  EXPECT_EQ(has_code, 0);

  // A writer that rewrites the file in place: same inode, same size.
  change_behind_timestamps(state_path_, [&] {
    std::string content = file_content();
    const auto at = content.find("GitHub");
    ASSERT_NE(at, std::string::npos);
    content.replace(at, 6, "GitLab");
    // Opening with in|out rewrites the bytes without truncating, and "GitLab" has as many
    // characters as "GitHub", so the size and inode stay.
    std::fstream(state_path_, std::ios::in | std::ios::out | std::ios::binary)
      << content;
  });
  ASSERT_EQ(qv_.List(qv_app_otp, records), qv_ok);
  EXPECT_EQ(first_name(records), "GitLab");
}

TEST_F(StateFileTest, ACallWhoseWriteFailsLeavesNothingForTheNext) {
  KeyState state;
  state.hardware_mode = true;
  // A limit of 2 makes one wrongly counted try visible, because two counted wrong tries would
  // reach it.
  state.max_wrong_tries = 2;
  put_state(state);
  ASSERT_EQ(set_access("1234"), qv_ok);

  // A directory where the temporary file goes makes the write fail, even
  // for root.
  const std::string temp = state_path_ + ".tmp";
  ASSERT_TRUE(std::filesystem::create_directory(temp));
  testing::internal::CaptureStderr();
  // The failed write makes the whole call fail with qv_state_failure.
  EXPECT_EQ(verify("0000"), qv_state_failure);
  testing::internal::GetCapturedStderr();
  std::filesystem::remove(temp);

  // The lost wrong try is not counted: one more leaves the key unlocked.
  EXPECT_EQ(verify("0000"), qv_wrong_access_code);
  // Only the second wrong try is counted, one below the limit of 2, so HasAccess still succeeds.
  EXPECT_EQ(get_state().wrong_tries, 1u);
  uint8_t has_code = 0;
  EXPECT_EQ(qv_.HasAccess(qv_app_otp, &has_code), qv_ok);
}

TEST(KeyStateComparison, EveryFieldCountsAsAChange) {
  // A call writes the key only when its state differs from the one read: a
  // field left out of the comparison would lose every change to it.
  const std::pair<const char*, std::function<void(KeyState&)>> changes[] = {
    {"plugged", [](KeyState& s) { s.plugged = false; }},
    {"hardware_mode", [](KeyState& s) { s.hardware_mode = true; }},
    {"access_code", [](KeyState& s) { s.access_code = qvsim::AccessCode{}; }},
    {"access_code.salt", [](KeyState& s) { s.access_code->salt = "s"; }},
    {"access_code.hash", [](KeyState& s) { s.access_code->hash = "h"; }},
    {"access_code.iterations", [](KeyState& s) { s.access_code->iterations = 2; }},
    {"wrong_tries", [](KeyState& s) { s.wrong_tries = 1; }},
    {"max_wrong_tries", [](KeyState& s) { s.max_wrong_tries = 9; }},
    {"touch.mode", [](KeyState& s) { s.touch.mode = qvsim::TouchMode::wait; }},
    {"touch.delay_ms", [](KeyState& s) { s.touch.delay_ms = 1; }},
    {"touch.timeout_ms", [](KeyState& s) { s.touch.timeout_ms = 1; }},
    {"touch.pending", [](KeyState& s) { s.touch.pending = 1; }},
    {"otp_records", [](KeyState& s) { s.otp_records.pop_back(); }},
    {"record name", [](KeyState& s) { s.otp_records[0].name = "b"; }},
    {"record algorithm", [](KeyState& s) { s.otp_records[0].algorithm = Algorithm::sha256; }},
    {"record digits", [](KeyState& s) { s.otp_records[0].digits = 8; }},
    {"record period", [](KeyState& s) { s.otp_records[0].period = 60; }},
    {"record secret", [](KeyState& s) { s.otp_records[0].secret = "t"; }},
    {"policy_records", [](KeyState& s) { s.policy_records.clear(); }},
    {"injections", [](KeyState& s) { s.injections.clear(); }},
    {"injection status", [](KeyState& s) { s.injections["QV_OTP_List"].status = 2; }},
    {"injection once", [](KeyState& s) { s.injections["QV_OTP_List"].once = false; }},
    {"injection skip", [](KeyState& s) { s.injections["QV_OTP_List"].skip = 1; }},
  };
  KeyState base;
  // The base fills the access code, both record lists and one injection, so every change below
  // alters an existing value.
  base.access_code = qvsim::AccessCode{"salt", "hash", 1};
  base.otp_records = {otp_record("a", "s")};
  base.policy_records = {otp_record("p", "s")};
  base.injections["QV_OTP_List"] = {1, true};
  // Each change is applied to a copy of the base, and both operators must report it, so neither
  // can skip the field.
  for (const auto& [field, change] : changes) {
    KeyState changed = base;
    change(changed);
    EXPECT_TRUE(changed != base) << field;
    EXPECT_FALSE(changed == base) << field;
  }
  // An unchanged copy compares equal.
  EXPECT_TRUE(KeyState(base) == base);
}

} // namespace
