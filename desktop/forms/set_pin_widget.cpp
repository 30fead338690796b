/*
 * Builds the PIN page's widgets in code and asks the key, while constructing, whether a PIN is
 * set; the answer decides whether the old-PIN field is shown. A click disables the button and
 * hands copies of the three fields to change_pin_worker on a detached thread. The worker's
 * (msg_atom) messages set the message line, and its guard's (enable_atom) gives the button back.
 * After a successful change the main window gets (pin_atom, new PIN) once new_pin_delay has
 * passed.
 */
#include "desktop/forms/set_pin_widget.hpp"

#include <chrono>
#include <utility>

#include <caf/message_handler.hpp>
#include <caf/send.hpp>

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "desktop/forms/attach_companion.hpp"
#include "desktop/forms/password_line_edit.hpp"
#include "desktop/forms/reenable_guard.hpp"
#include "desktop/forms/start_worker.hpp"

namespace {

// How long the success text stays before the main window gets the new PIN.
constexpr std::chrono::seconds new_pin_delay{2};

// Sent without a sender, so there is no one to reply to; the page's msg_atom handler shows the
// text.
void say(const caf::actor& page, std::string text) {
  caf::anon_send(page, msg_atom::value, std::move(text));
}

// One PIN change, on its own detached thread. It touches no widget: the page
// and the main window hear of it by messages only, and a page that is gone
// by then drops them. An empty old PIN asks the service to set the first
// PIN.
void change_pin_worker(caf::actor page, caf::actor main_window, fido_otp_actor key_actor,
                       std::string old_pin, std::string new_pin, std::string confirm_pin) {
  // Created before any check, so each return below, and an exception too, re-enables the button
  // after the messages sent before it.
  auto guard = make_reenable_guard(page);
  // Checked before any request to the key, so a mismatch never reaches the key.
  if (new_pin != confirm_pin) {
    say(page, "new password and confirm password do not match");
    return;
  }
  request_view<fido_otp_actor> check{*common_actor_system, key_actor};
  // The verdict carries the reason text that is shown when the new PIN does not comply with the
  // policy.
  auto verdict = check(check_atom::value, compliant_atom::value, policy_atom::value, new_pin);
  if (!verdict) {
    say(page, print_error(verdict.error()));
    return;
  }
  if (!verdict->is_compliant) {
    say(page, verdict->reason);
    return;
  }
  // The prompt goes up before the change request is made.
  say(page, "Please touch the key...");
  request_view<fido_otp_actor> change{*common_actor_system, key_actor};
  // The new PIN comes before the old one; the old one is empty when its field was hidden.
  auto changed = change(change_atom::value, access_atom::value, new_pin, old_pin);
  if (!changed) {
    say(page, print_error(changed.error()));
    return;
  }
  say(page, "PIN was set successfully.");
  // The delay leaves the success text readable before the main window swaps the page; an empty
  // window handle gets nothing.
  if (main_window)
    caf::delayed_anon_send(main_window, new_pin_delay, pin_atom::value, new_pin);
}

} // namespace

SetPinWidget::SetPinWidget(QWidget* parent, caf::actor window, fido_otp_actor key)
  : caf::mixin::actor_widget<QWidget>(parent, Qt::WindowFlags()),
    key_actor(std::move(key)),
    main_window(std::move(window)) {
  setup_ui();
  // Clears the placeholder text that retranslate_ui puts there.
  lb_msg->setText(QString());
  // Whether a PIN is set is asked only once, here.
  request_view<fido_otp_actor> has_access{*common_actor_system, key_actor};
  auto has_code = has_access(has_atom::value, access_atom::value);
  if (!has_code) {
    // Without knowing whether a PIN is set no change is offered; the page
    // still gets its companion and handlers so that it ends cleanly.
    lb_msg->setText(QString::fromStdString(print_error(has_code.error())));
    init();
    bt_set_pin->setEnabled(false);
    return;
  }
  // With no PIN set, the old field is emptied and hidden, so set_pin_clicked reads an empty old
  // PIN and the worker sets a first PIN.
  if (*has_code) {
    le_old_pin->show();
  } else {
    le_old_pin->setText(QString());
    le_old_pin->hide();
  }
  init();
}

SetPinWidget::~SetPinWidget() = default;

void SetPinWidget::init() {
  attach_companion(*this);
  set_message_handler([this](caf::actor_companion*) -> caf::message_handler {
    return {
      [this](enable_atom) { handle_enable(); },
      [this](msg_atom, const std::string& text) { handle_msg(text); },
    };
  });
}

void SetPinWidget::set_pin_clicked() {
  // The button stays disabled until the worker's guard sends enable_atom, so a second click or
  // Enter starts no second change in the meantime.
  bt_set_pin->setEnabled(false);
  // The fields are read here on the GUI thread; the worker gets copies and touches no widget.
  std::string old_pin = le_old_pin->text().toStdString();
  std::string new_pin = le_new_pin->text().toStdString();
  std::string confirm_pin = le_new_pin1->text().toStdString();
  auto failure = start_worker([page = as_actor(), window = main_window, key = key_actor,
                               old_pin = std::move(old_pin), new_pin = std::move(new_pin),
                               confirm_pin = std::move(confirm_pin)]() mutable {
    change_pin_worker(std::move(page), std::move(window), std::move(key), std::move(old_pin),
                      std::move(new_pin), std::move(confirm_pin));
  });
  // No thread ran, so no guard will ever send enable_atom, and the button is given back here.
  if (failure) {
    lb_msg->setText(QString::fromStdString(*failure));
    bt_set_pin->setEnabled(true);
  }
}

void SetPinWidget::handle_enable() {
  bt_set_pin->setEnabled(true);
}

void SetPinWidget::handle_msg(const std::string& text) {
  lb_msg->setText(QString::fromStdString(text));
}

void SetPinWidget::setup_ui() {
  if (objectName().isEmpty())
    setObjectName(QString::fromUtf8("SetPinWidget"));
  resize(222, 222);
  setStyleSheet(QString::fromUtf8("font: 13px \"Tahoma\";"));

  verticalLayout = new QVBoxLayout(this);
  verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
  int left = 0;
  int right = 0;
  int bottom = 0;
  verticalLayout->getContentsMargins(&left, nullptr, &right, &bottom);
  // Keeps the layout's side and bottom margins and drops only the top one.
  verticalLayout->setContentsMargins(left, 0, right, bottom);

  le_old_pin = new PasswordLineEdit(this);
  le_old_pin->setObjectName(QString::fromUtf8("le_old_pin"));
  le_old_pin->setMinimumSize(QSize(0, 25));
  verticalLayout->addWidget(le_old_pin);

  le_new_pin = new PasswordLineEdit(this);
  le_new_pin->setObjectName(QString::fromUtf8("le_new_pin"));
  le_new_pin->setMinimumSize(QSize(0, 25));
  verticalLayout->addWidget(le_new_pin);

  le_new_pin1 = new PasswordLineEdit(this);
  le_new_pin1->setObjectName(QString::fromUtf8("le_new_pin1"));
  le_new_pin1->setMinimumSize(QSize(0, 25));
  verticalLayout->addWidget(le_new_pin1);

  bt_set_pin = new QPushButton(this);
  bt_set_pin->setObjectName(QString::fromUtf8("bt_set_pin"));
  bt_set_pin->setMinimumSize(QSize(32, 32));
  bt_set_pin->setMaximumSize(QSize(32, 32));
  QIcon go_icon;
  go_icon.addFile(QString::fromUtf8(":/pic/GoBTN.png"), QSize(), QIcon::Normal, QIcon::Off);
  bt_set_pin->setIcon(go_icon);
  bt_set_pin->setIconSize(QSize(32, 32));
  bt_set_pin->setFlat(true);
  verticalLayout->addWidget(bt_set_pin, 0, Qt::AlignHCenter | Qt::AlignVCenter);

  lb_msg = new QLabel(this);
  lb_msg->setObjectName(QString::fromUtf8("lb_msg"));
  lb_msg->setMinimumSize(QSize(0, 50));
  lb_msg->setWordWrap(true);
  verticalLayout->addWidget(lb_msg);

  // The expanding spacer takes the leftover height, which keeps the fields at the top.
  verticalSpacer = new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding);
  verticalLayout->addItem(verticalSpacer);

  retranslate_ui();
  connect(bt_set_pin, &QPushButton::clicked, this, &SetPinWidget::set_pin_clicked);
  // Enter in any field acts as a click, and so does nothing while the
  // button is disabled.
  for (auto* field : {le_old_pin, le_new_pin, le_new_pin1})
    connect(field, &QLineEdit::returnPressed, bt_set_pin, &QPushButton::click);
  QMetaObject::connectSlotsByName(this);
}

void SetPinWidget::retranslate_ui() {
  setWindowTitle(QCoreApplication::translate("SetPinWidget", "Form"));
  le_old_pin->setPlaceholderText(QCoreApplication::translate("SetPinWidget", "Old PIN"));
  le_new_pin->setPlaceholderText(QCoreApplication::translate("SetPinWidget", "New PIN"));
  le_new_pin1->setPlaceholderText(
    QCoreApplication::translate("SetPinWidget", "Confirm New PIN"));
  // The button shows only its icon.
  bt_set_pin->setText(QString());
  lb_msg->setText(QCoreApplication::translate("SetPinWidget", "msg.."));
}
