// The desktop program's pages against the real velkaris and the simulated
// key, in both access-code modes: setting the first PIN under the key's
// policy, changing it, signing in with it, and a service that is lost while
// a PIN check waits, and leaving the PIN change page while the key waits
// for a touch.

#include <chrono>
#include <csignal>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <caf/io/middleman.hpp>
#include <caf/scoped_actor.hpp>
#include <caf/send.hpp>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "desktop/forms/login_page.hpp"
#include "desktop/forms/main_window.hpp"
#include "desktop/forms/otp_widget.hpp"
#include "desktop/forms/password_line_edit.hpp"
#include "desktop/forms/set_pin_widget.hpp"
#include "tests/desktop/gui_support.hpp"
#include "tests/desktop/real_service.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

// The key actor of the running service, as a second client sees it.
fido_otp_actor key_actor_of_service() {
  auto& sys = test_actor_system();
  auto front = sys.middleman().remote_actor(service_host, service_port);
  if (!front)
    throw std::runtime_error("no front actor: " + print_error(front.error()));
  fido_otp_actor key;
  caf::scoped_actor self{sys};
  self->request(*front, caf::infinite, get_atom::value, actor_fido_otp::value)
    .receive([&](caf::actor& reply) { key = caf::actor_cast<fido_otp_actor>(reply); },
             [&](caf::error& err) { throw std::runtime_error(print_error(err)); });
  return key;
}

class Desktop : public testing::Test {
protected:
  void TearDown() override {
    window.reset();
  }

  void open_window() {
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  template <class T>
  T* page() const {
    auto* pages = child<QWidget>(window.get(), "main_widget")->layout();
    if (pages->count() != 1)
      return nullptr;
    return qobject_cast<T*>(pages->itemAt(0)->widget());
  }

  QAction* pin_action() const {
    return child<QAction>(window.get(), "actionChange_PIN");
  }

  // Fills the PIN change page and waits for its outcome.
  std::string change_pin(const std::string& old_pin, const std::string& new_pin) {
    auto* set_pin = page<SetPinWidget>();
    if (set_pin == nullptr)
      return "no PIN change page";
    child<PasswordLineEdit>(set_pin, "le_old_pin")->setText(QString::fromStdString(old_pin));
    child<PasswordLineEdit>(set_pin, "le_new_pin")->setText(QString::fromStdString(new_pin));
    child<PasswordLineEdit>(set_pin, "le_new_pin1")->setText(QString::fromStdString(new_pin));
    auto* button = child<QPushButton>(set_pin, "bt_set_pin");
    QTest::mouseClick(button, Qt::LeftButton);
    if (!wait_until([&] { return button->isEnabled(); }))
      return "no outcome";
    return text_of(child<QLabel>(set_pin, "lb_msg"));
  }

  // Types `pin` on the login page and waits for its outcome.
  std::string sign_in(const std::string& pin) {
    auto* login = page<LoginPage>();
    if (login == nullptr)
      return "no login page";
    auto* button = child<QPushButton>(login, "bt_go");
    auto* msg = child<QLabel>(login, "lb_msg");
    msg->clear();
    child<QLineEdit>(login, "le_pin")->setText(QString::fromStdString(pin));
    QTest::mouseClick(button, Qt::LeftButton);
    if (!wait_until([&] { return page<LoginPage>() != login || button->isEnabled(); }))
      return "no outcome";
    if (page<LoginPage>() != login)
      return "signed in";
    return text_of(msg);
  }

  std::unique_ptr<MainWindow> window;
};

class BothModes : public Desktop, public testing::WithParamInterface<bool> {};

TEST_P(BothModes, FirstPinUnderThePolicyThenChangeAndSignIn) {
  const bool hardware = GetParam();
  const std::string mode = hardware ? "hw" : "sw";
  RealService service{hardware};
  service.start();

  open_window();
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>() != nullptr; }));
  ASSERT_TRUE(pin_action()->isEnabled());
  EXPECT_EQ(pin_action()->text(), QStringLiteral("Set PIN"));

  pin_action()->trigger();
  ASSERT_NE(page<SetPinWidget>(), nullptr);
  EXPECT_TRUE(child<PasswordLineEdit>(page<SetPinWidget>(), "le_old_pin")->isHidden());
  EXPECT_EQ(change_pin("", "abc"), "The minimum PIN length allowed is 6");
  EXPECT_EQ(change_pin("", "Abc159"), "PIN was set successfully.");
  save_screenshot(window.get(), "service_" + mode + "_first_pin_set");
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>() != nullptr; }));
  EXPECT_EQ(pin_action()->text(), QStringLiteral("Change PIN"));
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>()->isVisible(); }));
  save_screenshot(window.get(), "service_" + mode + "_otp_page_with_new_pin");

  pin_action()->trigger();
  ASSERT_NE(page<SetPinWidget>(), nullptr);
  EXPECT_FALSE(child<PasswordLineEdit>(page<SetPinWidget>(), "le_old_pin")->isHidden());
  EXPECT_EQ(change_pin("Wrong159", "Xyz258"), "PIN is incorrect.");
  save_screenshot(window.get(), "service_" + mode + "_wrong_old_pin");

  window.reset();
  open_window();
  ASSERT_NE(page<LoginPage>(), nullptr);
  // The longest PIN the field takes, 32,767 characters of three bytes each
  // in UTF-8, reaches the service over the window's one connection and is
  // answered; the connection serves on.
  std::string longest;
  for (int i = 0; i < child<QLineEdit>(page<LoginPage>(), "le_pin")->maxLength(); ++i)
    longest += "\u20ac";
  EXPECT_EQ(sign_in(longest + "x"), "Wrong PIN.");
  EXPECT_EQ(sign_in("Xyz258"), "Wrong PIN.");
  EXPECT_EQ(sign_in("Abc159"), "signed in");
  ASSERT_NE(page<OtpWidget>(), nullptr);
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>()->isVisible(); }));
  save_screenshot(window.get(), "service_" + mode + "_signed_in");
}

INSTANTIATE_TEST_SUITE_P(HardwareOrSoftware, BothModes, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string{info.param ? "hardware" : "software"};
                         });

TEST_F(Desktop, ServiceLostDuringAPinCheckEndsItWithAnError) {
  RealService service{true};
  service.qvkey({"access", "set", "Abc159"});
  service.start();
  open_window();
  QPointer<LoginPage> login = page<LoginPage>();
  ASSERT_FALSE(login.isNull());

  // Another client's OTP request holds the key actor while the key waits
  // for a touch, so the PIN check queues behind it; then the service dies.
  service.qvkey({"touch-mode", "wait", "--timeout", "5000"});
  caf::anon_send(key_actor_of_service(), get_atom::value, otp_atom::value, std::string{"GitHub"},
                 static_cast<uint64_t>(std::time(nullptr)), std::string{"Abc159"}, true);
  child<QLineEdit>(login, "le_pin")->setText(QStringLiteral("Abc159"));
  auto* button = child<QPushButton>(login, "bt_go");
  QTest::mouseClick(button, Qt::LeftButton);
  service.stop(SIGKILL);
  ASSERT_TRUE(wait_until([&] { return login.isNull() || button->isEnabled(); }));
  ASSERT_FALSE(login.isNull());
  EXPECT_EQ(text_of(child<QLabel>(login, "lb_msg")),
            R"(Error("The connection to the key service was lost."))");
  save_screenshot(window.get(), "service_lost_during_check");

  // A check after the loss also ends at once.
  EXPECT_EQ(sign_in("Abc159"), R"(Error("The connection to the key service was lost."))");
}

TEST_F(Desktop, LeavingThePageWhileTheKeyWaitsForTheTouchStillSwitchesToTheNewPin) {
  RealService service{false};
  service.start();
  open_window();
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>() != nullptr; }));
  pin_action()->trigger();
  auto* set_pin = page<SetPinWidget>();
  ASSERT_NE(set_pin, nullptr);

  service.qvkey({"touch-mode", "wait", "--timeout", "10000"});
  child<PasswordLineEdit>(set_pin, "le_new_pin")->setText(QStringLiteral("Abc159"));
  child<PasswordLineEdit>(set_pin, "le_new_pin1")->setText(QStringLiteral("Abc159"));
  QTest::mouseClick(child<QPushButton>(set_pin, "bt_set_pin"), Qt::LeftButton);
  auto* msg = child<QLabel>(set_pin, "lb_msg");
  ASSERT_TRUE(wait_until([&] { return text_of(msg) == "Please touch the key..."; }));

  // "Display OTP" while the key waits: the new page's first request waits
  // behind the change, so the user touches the key meanwhile. The pause
  // lets the menu's page come first; a touch given before it would still be
  // kept for the change. The touch mode goes back to immediate only once
  // the change has taken the touch: a new mode drops the touches pending,
  // and the waiting call looks for one only every so often.
  std::string user_failure;
  std::thread user{[&] {
    try {
      std::this_thread::sleep_for(300ms);
      service.qvkey({"touch"});
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (service.touches_pending() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
          throw std::runtime_error("the key took no touch in 10 s");
        std::this_thread::sleep_for(20ms);
      }
      service.qvkey({"touch-mode", "immediate"});
    } catch (const std::exception& e) {
      user_failure = e.what();
    }
  }};
  child<QAction>(window.get(), "actionOTP")->trigger();
  user.join();
  ASSERT_EQ(user_failure, "");
  QPointer<OtpWidget> from_menu = page<OtpWidget>();
  ASSERT_FALSE(from_menu.isNull());

  // 2 seconds after the change the window opens the OTP page with the new
  // PIN in place of the one from the menu.
  ASSERT_TRUE(wait_until([&] { return from_menu.isNull() && page<OtpWidget>() != nullptr; }));
  EXPECT_EQ(pin_action()->text(), QStringLiteral("Change PIN"));
}

// Started without the key: the window says it cannot check for a PIN and
// offers no page; plugging the key in changes nothing until the program is
// started again. (Pulled out while the window runs, the codes come back.)
TEST_P(BothModes, StartedWithoutTheKeyWaitsForARestart) {
  RealService service{GetParam()};
  service.qvkey({"unplug"});
  service.start();
  open_window();
  const auto no_check = R"(Error("Failed to check if OTP is protected by PIN."))";
  auto* msg = child<QLabel>(window.get(), "lb_msg");
  EXPECT_EQ(text_of(msg), no_check);
  EXPECT_EQ(page<QWidget>(), nullptr);
  service.qvkey({"plug"});
  QTest::qWait(2500);
  EXPECT_EQ(text_of(msg), no_check);
  EXPECT_EQ(page<QWidget>(), nullptr);
  window.reset();
  open_window();
  EXPECT_NE(page<OtpWidget>(), nullptr);
}

} // namespace
