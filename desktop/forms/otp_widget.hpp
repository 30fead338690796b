#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <caf/actor.hpp>
#include <caf/fwd.hpp>
#include <caf/mixin/actor_widget.hpp>

#include <QString>
#include <QWidget>

#include "common/fido_otp_actor.hpp"
#include "common/fido_types.hpp"

template <class Handle>
class request_view;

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
  using key_requests = request_view<fido_otp_actor>;

  void init();

  /// The access check: has an access code, policy present, expired, verify.
  /// Grants access or shows why not.
  void get_access();
  // The steps of the access check, in their order. Each one that can end
  // the check shows why (a failed request or a refusal) and returns nothing
  // or false.
  std::optional<bool> ask_has_code(key_requests& call);
  std::optional<bool> ask_policy_enabled(key_requests& call);
  void refuse_without_pin();
  bool pin_still_valid(key_requests& call);
  bool pin_accepted(key_requests& call);
  void show_error(const caf::error& err);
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
