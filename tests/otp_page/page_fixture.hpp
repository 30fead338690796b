#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <caf/actor.hpp>
#include <caf/actor_system.hpp>
#include <caf/error.hpp>

#include <QString>
#include <QStringList>

#include "common/config.hpp"
#include "desktop/forms/otp_widget.hpp"
#include "tests/otp_page/manual_clock.hpp"
#include "tests/otp_page/page_key.hpp"
#include "tests/support/chosen_unix_time.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/stdout_capture.hpp"

class QComboBox;
class QLabel;
class QLCDNumber;
class QProgressBar;
class QPushButton;

/// An OTP page on the GUI thread of the test, over a test double of the key
/// actor; the test decides when the page's display tick and its ticker's
/// tick run, and what time it is.
class OtpPage : public testing::Test {
protected:
  /// The first second of a 30-second time step (and the time at which each
  /// test starts).
  static constexpr int64_t step_start = 1700000040;
  void TearDown() override;

  /// Opens the page and lets the ticker's first tick and everything it
  /// causes on the page run.
  void open(const std::string& pin = "");

  /// Runs one tick of the ticker and then whatever it causes on the page.
  void ticker_tick();

  /// Runs the page's display tick.
  void ui_tick();

  /// Handles the page's pending events, including the messages that its
  /// handlers send to the page itself.
  void settle();

  /// Destroys the page and waits for its ticker to end; its exit reason.
  caf::error close_page();

  QComboBox* selector() const;
  QStringList selector_items() const;
  QLCDNumber* display() const;
  QProgressBar* progress() const;
  QLabel* message() const;
  QPushButton* copy_button() const;

  /// Clicks the copy button; what the clipboard then holds.
  QString copy();

  /// Saves a picture of the page under the build tree's artifacts.
  void save_screenshot(const QString& name);

  void answer_list(OtpTokenInfoList list);

  /// The requests of the page's access check received so far
  /// ("has-access", "check-policy", "check-expire", "verify-access").
  std::vector<std::string> access_requests() const;

  chosen_unix_time time{step_start};
  caf::actor_system& sys = *common_actor_system;
  manual_clock& clock = the_manual_clock();
  stdout_capture out;
  log_capture logs;
  KeyDouble key{sys, page_test_key()};
  std::unique_ptr<OtpWidget> page;
  caf::actor companion;
  caf::actor ticker;
};
