#pragma once

#include <string>

#include <caf/actor.hpp>
#include <caf/mixin/actor_widget.hpp>

#include <QWidget>

#include "common/fido_otp_actor.hpp"

class PasswordLineEdit;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

/// The page on which the user sets the key's first PIN or changes it. The
/// old-PIN field is shown only when the key has a PIN. A detached worker
/// checks the new PIN against the policy and has the key actor change it,
/// reporting by messages; 2 seconds after a successful change the main
/// window receives (pin_atom, new PIN).
class SetPinWidget : public caf::mixin::actor_widget<QWidget> {
  Q_OBJECT

public:
  SetPinWidget(QWidget* parent, caf::actor window, fido_otp_actor key);
  ~SetPinWidget() override;

public Q_SLOTS:
  void set_pin_clicked();

private:
  void setup_ui();
  void retranslate_ui();
  void init();
  void handle_enable();
  void handle_msg(const std::string& text);

  QVBoxLayout* verticalLayout;
  PasswordLineEdit* le_old_pin;
  PasswordLineEdit* le_new_pin;
  PasswordLineEdit* le_new_pin1;
  QPushButton* bt_set_pin;
  QLabel* lb_msg;
  QSpacerItem* verticalSpacer;

  fido_otp_actor key_actor;
  caf::actor main_window;
};
