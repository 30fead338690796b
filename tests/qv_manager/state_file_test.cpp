// The shared state file: no key, corrupt files, concurrent processes and
// writers that are killed.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "key_fixture.hpp"
#include "platform/qv_manager/state_file.hpp"
#include "run_program.hpp"

namespace {

using qvsim::KeyState;

using StateFileTest = KeyTest;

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
  const std::string corrupt[] = {
    "",
    "{\"format\": 1, \"plugged\": tr",
    "[1, 2, 3]",
    "{\"format\": 1}",
  };
  for (const std::string& content : corrupt) {
    std::ofstream(state_path_, std::ios::binary | std::ios::trunc) << content;
    uint32_t count = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(qv_.ListDevice(&count), qv_state_failure) << content;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(state_path_), std::string::npos) << err;
    EXPECT_NE(err.find("not a valid key state"), std::string::npos) << err;
    EXPECT_EQ(file_content(), content);
  }
}

TEST_F(StateFileTest, OutOfRangeValuesAreCorruptToo) {
  KeyState state;
  state.otp_records = {otp_record("GitHub", "secret")};
  put_state(state);
  const std::string valid = file_content();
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
    ASSERT_NE(at, std::string::npos) << from;
    content.replace(at, from.size(), to);
    std::ofstream(state_path_, std::ios::binary | std::ios::trunc) << content;
    QV_OTP records[qv_max_records];
    testing::internal::CaptureStderr();
    EXPECT_EQ(qv_.List(qv_app_otp, records), qv_state_failure) << to;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(file_content(), content);
  }
}

TEST_F(StateFileTest, ProcessesUpdatingAtOnceLoseNoUpdate) {
  KeyState state;
  state.hardware_mode = true;
  state.max_wrong_tries = 100000;
  put_state(state);
  std::string code = "1234";
  ASSERT_EQ(qv_.SetAccess(qv_app_otp, reinterpret_cast<uint8_t*>(code.data()), 4), qv_ok);

  // Two processes count wrong codes through the library while the admin
  // tool gives touches, all on the same file.
  constexpr int tries_per_child = 150;
  constexpr int touches = 10;
  auto start_child = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      bool all_wrong = true;
      for (int i = 0; i < tries_per_child; ++i)
        all_wrong = all_wrong && verify("0000") == qv_wrong_access_code;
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
    return std::stoi(name.substr(3, name.find('-') - 3));
  };
  put_state(generation_state(0));

  int last_generation = 0;
  for (int round = 0; round < 25; ++round) {
    const int first = last_generation + 1;
    const pid_t pid = fork();
    if (pid == 0) {
      for (int generation = first;; ++generation) {
        qvsim::StateFile file(state_path_);
        std::string error;
        if (file.lock(false, error) != qvsim::LockResult::locked
            || !file.write(generation_state(generation), error))
          _exit(1);
      }
    }
    ForkedChild writer(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + (round * 7) % 20));
    writer.kill_now();

    const KeyState state = get_state();
    ASSERT_EQ(state.otp_records.size(), 20u);
    const int generation = generation_of(state);
    for (const auto& record : state.otp_records)
      ASSERT_EQ(record.name.rfind("gen" + std::to_string(generation) + "-", 0), 0u)
        << "a state mixed from two writes";
    EXPECT_GE(generation, last_generation);
    last_generation = generation;
  }
}

} // namespace
