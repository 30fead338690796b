#pragma once

#include <string>

#include <caf/actor.hpp>
#include <caf/mixin/actor_widget.hpp>

#include <QWidget>

#include "common/fido_otp_actor.hpp"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

/// The page on which the user proves knowledge of the key's PIN. A detached
/// worker checks the PIN with the key actor and reports by messages: the
/// outcome text and (enable_atom) to this page, and on success
/// (pin_atom, PIN) to the main window.
class LoginPage : public caf::mixin::actor_widget<QWidget> {
  Q_OBJECT

public:
  LoginPage(QWidget* parent, caf::actor window, fido_otp_actor key);
  ~LoginPage() override;

public Q_SLOTS:
  void go_click();

private:
  void setup_ui();
  void retranslate_ui();
  void handle_enable();
  void handle_msg(const std::string& text);

  caf::actor main_window;
  fido_otp_actor key_actor;

  QHBoxLayout* horizontalLayout;
  QWidget* widget;
  QWidget* widget_3;
  QVBoxLayout* verticalLayout;
  QSpacerItem* verticalSpacer;
  QLabel* label;
  QWidget* widget_2;
  QHBoxLayout* horizontalLayout_2;
  QLineEdit* le_pin;
  QPushButton* bt_go;
  QLabel* lb_msg;
  QSpacerItem* verticalSpacer_2;
  QWidget* widget_4;
};
