#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/dynlib/dynamic_library.hpp"
#include "platform/qv_interface/qv_interface.hpp"
#include "platform/qv_manager/key_state.hpp"
#include "platform/qv_manager/qv_manager_status.hpp"
#include "tests/support/temp_dir.hpp"

/// The fourteen functions of libQV_Manager.so, loaded by the Windows name
/// through the loading layer, as the service loads them.
struct QvFunctions {
  std::unique_ptr<DynamicLibrary> library;
  QV_ListDevice_fn ListDevice = nullptr;
  QV_GetDeviceInfo_fn GetDeviceInfo = nullptr;
  QV_FIDO_SetPIN_fn FIDO_SetPIN = nullptr;
  QV_FIDO_Reset_fn FIDO_Reset = nullptr;
  QV_FIDO_ChangePIN_fn FIDO_ChangePIN = nullptr;
  QV_OTP_HasAccess_fn HasAccess = nullptr;
  QV_OTP_SetAccess_fn SetAccess = nullptr;
  QV_OTP_Calculate_fn Calculate = nullptr;
  QV_OTP_List_fn List = nullptr;
  QV_OTP_Personalize_fn Personalize = nullptr;
  QV_OTP_Delete_fn Delete = nullptr;
  QV_ChangeProtocol_fn ChangeProtocol = nullptr;
  QV_OTP_DeleteAccess_fn DeleteAccess = nullptr;
  QV_OTP_ChangeAccess_fn ChangeAccess = nullptr;

  /// True when the library and all fourteen functions were found.
  bool load();
};

/// A test with a simulated key of its own: QV_KEY_STATE points to a state
/// file in a temporary directory that is removed afterwards.
class KeyTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  void put_state(const qvsim::KeyState& state);
  qvsim::KeyState get_state();
  std::string file_content() const;

  /// Status of SetAccess for application 240.
  uint32_t set_access(std::string code);
  /// Status of ChangeAccess for application 240.
  uint32_t change_access(const std::string& old_code, const std::string& new_code);
  /// Status of the service's verification: the code as old and new code.
  uint32_t verify(const std::string& code);
  /// Status of the calculation of record `name` at Unix time `time`; the
  /// code passed only when not empty, as the service does. `otp` gets the
  /// output text.
  uint32_t calculate(const std::string& name, int64_t time,
                     const std::string& code = "", std::string* otp = nullptr);

  TempDir dir_{"qvkey-test."};
  std::string state_path_;
  QvFunctions qv_;
};

/// A record as the service passes it back: named, everything else zero.
QV_OTP named_record(const std::string& name);

/// The time text that the service passes for Unix time `time`: local time
/// of the process's time zone as "%Y-%m-%d %H:%M:%S".
std::string local_time_text(int64_t time);

/// A record of application 240.
qvsim::KeyRecord otp_record(const std::string& name, const std::string& secret,
                            qvsim::Algorithm algorithm = qvsim::Algorithm::sha1,
                            uint32_t digits = 6, uint32_t period = 30);

/// A forked child that is killed and reaped if the test ends before it.
class ForkedChild {
public:
  explicit ForkedChild(pid_t pid) : pid_(pid) {}
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  /// Waits for the child; its exit code, or -1 when it did not exit.
  int wait();
  /// Kills the child with SIGKILL and reaps it.
  void kill_now();

private:
  pid_t pid_;
};
