#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/desktop_program.hpp"
#include "tests/e2e/virtual_screen.hpp"
#include "tests/support/simulated_key.hpp"
#include "tests/support/velkaris_under_test.hpp"

/// How the key keeps the PIN: it checks it itself (hardware), or the
/// service keeps its digest in the PIN policy (software).
enum class KeyMode { software, hardware };

std::string mode_name(const ::testing::TestParamInfo<KeyMode>& info);
void PrintTo(KeyMode mode, std::ostream* out);

/// The whole system as a user meets it, in the key mode of the test's
/// parameter: the simulated key of the test, the real velkaris installed and
/// started as a service, TrivondM7 in a window of a virtual X display. Each
/// test saves a screenshot of the whole screen when it ends, and others at
/// the moments it names, under <build>/artifacts/e2e.
class EndToEnd : public ::testing::TestWithParam<KeyMode> {
protected:
  /// How long anything the user waits for may take.
  static constexpr std::chrono::seconds bound{10};

  void TearDown() override;

  bool hardware() const {
    return GetParam() == KeyMode::hardware;
  }

  /// The demo key of the test's mode: "GitHub", "Mail" and "VPN", a PIN
  /// policy, no PIN.
  void provision_demo_key();
  /// The demo key with `pin` set as the mode keeps it.
  void provision_key_with_pin(const std::string& pin);
  /// The PIN as the key keeps it (its hash or digest); empty when none.
  std::string stored_pin();

  void start_service();
  /// Starts TrivondM7 (ending one that runs), with `env` ("NAME=value")
  /// besides the test's environment, and waits for its window.
  DesktopProgram& start_program(std::vector<std::string> env = {});

  /// Saves the whole screen as <artifacts>/<suite>/<test>-<mode>-<moment>.png.
  void screenshot(const std::string& moment);

  /// Opens the "Token" menu and chooses its item `item` (1 or 2).
  void choose_menu_item(int item);
  /// Waits, when less than `needed` is left of the current time step of
  /// `period`, until the next step has begun: a touch that the test gives
  /// then goes to a code of the step it waits for, not to one cleared at once
  /// because its step just ended.
  void leave_room_in_time_step(std::chrono::seconds needed,
                               std::chrono::seconds period = std::chrono::seconds{30});
  /// Chooses the record `name` in the OTP page's selector.
  void choose_record(const std::string& name);
  /// Clicks Copy until the clipboard holds a code, at most `bound`: a code
  /// whose time step has passed is cleared and copied as an empty text.
  std::string copy_code();
  /// Copies the code that the page shows and checks it is oathtool's for
  /// the record `name`.
  void expect_code_of(const std::string& name);
  /// Fills the PIN page's fields that it shows, from the top, with `texts`
  /// and presses Enter.
  void fill_pin_page(const std::vector<std::string>& texts);
  /// Types `pin` into the login page and waits for the page to accept it.
  void sign_in(const std::string& pin);

  /// Polls `done` until it holds, at most `bound`.
  static bool eventually(const std::function<bool()>& done);
  /// Whether something is written in the area of the program's window (an
  /// empty area has one colour).
  bool shows_text(Area area) const;

  SimulatedKey key;
  std::unique_ptr<VelkarisUnderTest> service;
  VirtualScreen screen;
  std::unique_ptr<DesktopProgram> program;
};
