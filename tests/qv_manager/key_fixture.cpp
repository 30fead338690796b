/*
 * Implements the fixture shared by the QV_Manager tests. QvFunctions opens the library by its
 * Windows name and resolves its exported functions into typed pointers. KeyTest::SetUp points
 * QV_KEY_STATE at a state file in the test's temporary directory before loading, so every helper
 * below works on that file. put_state and get_state go through qvsim::StateFile with a lock before
 * each write or read. The access and calculation helpers pass arguments in the shape the service
 * uses.
 */
#include "key_fixture.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/qv_manager/state_file.hpp"

namespace {

// Fn is a function pointer type; the symbol's address is cast to it, and false means the name was
// not exported.
template <class Fn>
bool resolve(const DynamicLibrary& library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(library.symbol(name));
  return fn != nullptr;
}

} // namespace

bool QvFunctions::load() {
  library = DynamicLibrary::open("QV_Manager.dll");
  if (!library)
    return false;
  const DynamicLibrary& lib = *library;
  // The && chain stops at the first name that fails to resolve, leaving the later pointers null;
  // the caller only learns that something is missing.
  return resolve(lib, "QV_ListDevice", ListDevice)
         && resolve(lib, "QV_GetDeviceInfo", GetDeviceInfo)
         && resolve(lib, "QV_FIDO_SetPIN", FIDO_SetPIN)
         && resolve(lib, "QV_FIDO_Reset", FIDO_Reset)
         && resolve(lib, "QV_FIDO_ChangePIN", FIDO_ChangePIN)
         && resolve(lib, "QV_OTP_HasAccess", HasAccess)
         && resolve(lib, "QV_OTP_SetAccess", SetAccess)
         && resolve(lib, "QV_OTP_Calculate", Calculate)
         && resolve(lib, "QV_OTP_List", List)
         && resolve(lib, "QV_OTP_Personalize", Personalize)
         && resolve(lib, "QV_OTP_Delete", Delete)
         && resolve(lib, "QV_ChangeProtocol", ChangeProtocol)
         && resolve(lib, "QV_OTP_DeleteAccess", DeleteAccess)
         && resolve(lib, "QV_OTP_ChangeAccess", ChangeAccess);
}

void KeyTest::SetUp() {
  state_path_ = dir_.file("key.json");
  // Set before the library is loaded and before any call, so each call of this test reads and
  // writes only this test's file.
  setenv("QV_KEY_STATE", state_path_.c_str(), 1);
  ASSERT_TRUE(qv_.load()) << "libQV_Manager.so or one of its functions is missing";
}

void KeyTest::TearDown() {
  unsetenv("QV_KEY_STATE");
}

// A failed ASSERT here returns only from this helper; the calling test goes on unless it checks
// for fatal failures.
void KeyTest::put_state(const qvsim::KeyState& state) {
  qvsim::StateFile file(state_path_);
  std::string error;
  ASSERT_EQ(file.lock(true, error), qvsim::LockResult::locked) << error;
  ASSERT_TRUE(file.write(state, error)) << error;
}

qvsim::KeyState KeyTest::get_state() {
  qvsim::StateFile file(state_path_);
  qvsim::KeyState state;
  std::string error;
  // EXPECT instead of ASSERT because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_EQ(file.lock(false, error), qvsim::LockResult::locked) << error;
  EXPECT_EQ(file.read(state, error), qvsim::ReadResult::ok) << error;
  return state;
}

// Reads the raw file so tests can compare it before and after a command, or search it for text.
std::string KeyTest::file_content() const {
  std::ifstream in(state_path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

uint32_t KeyTest::change_access(const std::string& old_code, const std::string& new_code) {
  // Copies are needed because the library takes non-const uint8_t pointers, and a const string
  // only yields const data.
  std::string old_copy = old_code, new_copy = new_code;
  return qv_.ChangeAccess(qv_app_otp, reinterpret_cast<uint8_t*>(old_copy.data()),
                          static_cast<uint32_t>(old_copy.size()),
                          reinterpret_cast<uint8_t*>(new_copy.data()),
                          static_cast<uint32_t>(new_copy.size()));
}

uint32_t KeyTest::set_access(std::string code) {
  return qv_.SetAccess(qv_app_otp, reinterpret_cast<uint8_t*>(code.data()),
                       static_cast<uint32_t>(code.size()));
}

uint32_t KeyTest::verify(const std::string& code) {
  // Passing the same code as old and new code checks it without changing it.
  return change_access(code, code);
}

uint32_t KeyTest::calculate(const std::string& name, int64_t time,
                            const std::string& code, std::string* otp) {
  // 19 is the length of "%Y-%m-%d %H:%M:%S" for a four-digit year: 4 + 2 + 2 + 2 + 2 + 2 digits
  // and 5 separators.
  std::string text = local_time_text(time);
  std::string code_copy = code;
  uint8_t output[qv_otp_output_size] = {};
  uint32_t output_len = 0;
  // An empty code is passed as a null pointer with length 0, not as a pointer to an empty buffer.
  const uint32_t status = qv_.Calculate(
    named_record(name), reinterpret_cast<uint8_t*>(text.data()), 19, output, &output_len,
    code.empty() ? nullptr : reinterpret_cast<uint8_t*>(code_copy.data()),
    static_cast<uint32_t>(code.size()));
  if (otp != nullptr)
    *otp = reinterpret_cast<const char*>(output);
  return status;
}

QV_OTP named_record(const std::string& name) {
  QV_OTP record;
  // Zeroing first clears every field, and a name of 64 bytes or more is cut to the field's size
  // with no terminator.
  std::memset(&record, 0, sizeof(record));
  std::memcpy(record.name, name.data(), std::min(name.size(), sizeof(record.name)));
  return record;
}

std::string local_time_text(int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm fields{};
  char text[64] = {};
  // The result depends on the process's time zone, matching what the service passes for the same
  // Unix time.
  localtime_r(&t, &fields);
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &fields);
  return text;
}

qvsim::KeyRecord otp_record(const std::string& name, const std::string& secret,
                            qvsim::Algorithm algorithm, uint32_t digits, uint32_t period) {
  return {name, algorithm, digits, period, secret};
}

ForkedChild::~ForkedChild() {
  kill_now();
}

int ForkedChild::wait() {
  int status = 0;
  // waitpid is retried when a signal interrupts it, so the child is reaped and not left as a
  // zombie.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Clearing pid_ makes a later kill_now, including the one in the destructor, do nothing.
  pid_ = -1;
  // A child ended by a signal, such as SIGKILL from kill_now, gives -1 rather than an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ForkedChild::kill_now() {
  // Without this check, kill with 0 or -1 would signal the whole process group or every permitted
  // process.
  if (pid_ <= 0)
    return;
  kill(pid_, SIGKILL);
  wait();
}
