#pragma once

#include <memory>
#include <optional>
#include <string>

#include <caf/expected.hpp>
#include <caf/mixin/actor_widget.hpp>

#include <QMainWindow>

#include "common/fido_otp_actor.hpp"

class QLayout;

namespace Ui {
class MainWindow;
}

/// The program's one window. Its constructor connects to the service, takes
/// the key actor from the front actor and shows the login page when the key
/// has a PIN, else the OTP page with an empty PIN. It keeps the key actor and
/// the accepted PIN and swaps the page in `main_widget` on the menu actions
/// and on every (pin_atom, PIN) it receives.
class MainWindow : public caf::mixin::actor_widget<QMainWindow> {
  Q_OBJECT

public:
  MainWindow();
  ~MainWindow() override;

public Q_SLOTS:
  void bt_setting_sel_clicked();
  void bt_otp_sel_clicked();
  void bt_about_clicked();
  void change_pin_button_status();

private:
  /// Connects to the service and chooses the first page; on a failure the
  /// window stays without a page and says why.
  void init();
  // The steps of init, in their order.
  void drop_other_messages();
  void prepare_page_area();
  std::optional<caf::actor> find_front_actor();
  bool take_key_actor(const caf::actor& front);
  std::optional<bool> ask_has_code();
  void open_first_page(bool has_code);
  void install_pin_handler();

  void show_not_connected();
  void handle_pin(const std::string& accepted_pin);

  const std::unique_ptr<Ui::MainWindow> ui;

  fido_otp_actor key_actor;
  std::string pin;
};

/// Takes every item out of `layout` and deletes at once the widget it holds.
void clear_layout(QLayout* layout);

/// The check-policy request: true when the key holds a valid PIN policy. A
/// failed request counts as false.
bool is_pin_policy_enabled(fido_otp_actor key_actor);

/// The has-access request, negated: true when no PIN is set.
caf::expected<bool> is_access_empty(fido_otp_actor key_actor);

/// The get-key-actor request to the service's front actor: the key actor,
/// or an error once the front actor is gone or the connection lost, never
/// a wait without end.
caf::expected<fido_otp_actor> request_key_actor(const caf::actor& front);
