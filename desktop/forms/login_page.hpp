#pragma once

#include <memory>
#include <string>

#include <caf/actor.hpp>
#include <caf/mixin/actor_widget.hpp>

#include <QWidget>

#include "common/fido_otp_actor.hpp"

namespace Ui {
class LoginPage;
}

/// The page on which the user proves knowledge of the key's PIN. A detached
/// worker checks the PIN with the key actor and reports by messages: the
/// outcome text and (enable_atom) to this page, and on success
/// (pin_atom, PIN) to the main window. The form connects the button to
/// `go_click` and Enter in the field to a click of the button, which does
/// nothing while the button is disabled.
class LoginPage : public caf::mixin::actor_widget<QWidget> {
  Q_OBJECT

public:
  LoginPage(QWidget* parent, caf::actor window, fido_otp_actor key);
  ~LoginPage() override;

public Q_SLOTS:
  void go_click();

private:
  void handle_enable();
  void handle_msg(const std::string& text);

  caf::actor main_window;
  fido_otp_actor key_actor;
  const std::unique_ptr<Ui::LoginPage> ui;
};
