#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <caf/actor.hpp>
#include <caf/mixin/actor_widget.hpp>

#include <QString>
#include <QWidget>

#include "common/fido_otp_actor.hpp"
#include "common/fido_types.hpp"

namespace Ui {
class OtpWidget;
}

/// The page that shows the OTP of one token of the key: a selector of the
/// key's tokens, the code on a seven-segment display, the seconds of the
/// token's period on a progress bar, a message line and a copy button.
/// Before any code is computed it checks that the user may see codes
/// (access code set, PIN policy, expiry, PIN). Its ticker, a detached actor,
/// polls the key and delivers lists, codes and messages to the page's
/// companion; every handler runs on the GUI thread.
class OtpWidget : public caf::mixin::actor_widget<QWidget> {
  Q_OBJECT

public:
  /// `pin` is the accepted PIN, empty when the key has no access code.
  /// Blocks for the ticker's check-hwaccess request.
  OtpWidget(QWidget* parent, fido_otp_actor key_actor, std::string pin);

  /// Tells the ticker to exit.
  ~OtpWidget() override;

private Q_SLOTS:
  void index_changed(QString ss);
  /// Nothing is connected to it, and it does nothing.
  void pin_input();
  void copy_clicked();

private:
  void init();

  /// The access check: has an access code, policy present, expired, verify.
  void get_access();
  void grant_access();
  void handle_token_list(const OtpTokenInfoList& list);
  void handle_otp(const std::string& code, uint64_t step);
  void handle_progress();
  void handle_msg(const std::string& text);
  void handle_stop();
  void handle_ui_tick();
  void handle_name();

  /// Puts `code` on the display and remembers it as the text to copy.
  void show_code(const QString& code);

  fido_otp_actor key_actor;
  const std::unique_ptr<Ui::OtpWidget> ui;

  caf::actor ticker;
  int32_t period = 60;
  bool has_access = false;
  uint64_t shown_step = 0;
  OtpTokenInfoList token_infos;
  std::string pin;
  /// The code on the display, character for character: the display itself
  /// keeps only a number, which would lose leading zeros.
  QString shown_code;
};
