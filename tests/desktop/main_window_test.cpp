// The main window against the service double on 127.0.0.1:12900: what it
// shows when it cannot connect (no service, a front actor that answers an
// error, a service process whose front actor has ended), the login page,
// the OTP page with the accepted PIN, the PIN menu action, and the page
// swaps of the menu.

#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <caf/io/middleman.hpp>
#include <caf/scoped_actor.hpp>
#include <caf/send.hpp>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "desktop/forms/about_diag.hpp"
#include "desktop/forms/login_page.hpp"
#include "desktop/forms/main_window.hpp"
#include "desktop/forms/otp_widget.hpp"
#include "desktop/forms/password_line_edit.hpp"
#include "desktop/forms/set_pin_widget.hpp"
#include "tests/desktop/gui_support.hpp"
#include "tests/desktop/service_double.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/key_double.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

// Each test builds its own key double with default answers; the service double starts only through
// serve() and the window only through open_window().
class MainWindowTest : public testing::Test {
protected:
  void TearDown() override {
    // The window is destroyed before the service it is connected to.
    window.reset();
    service.reset();
  }

  // An empty front_error gives a front actor that hands out the key; the no-key-actor cases pass
  // an error for it to answer with.
  void serve(caf::error front_error = {}) {
    service.emplace(key, std::move(front_error));
  }

  // Looks up every named child before showing, so a missing name throws before any waiting starts.
  void open_window() {
    window = std::make_unique<MainWindow>();
    main_widget = child<QWidget>(window.get(), "main_widget");
    lb_msg = child<QLabel>(window.get(), "lb_msg");
    menuToken = child<QMenu>(window.get(), "menuToken");
    menuAbout = child<QMenu>(window.get(), "menuAbout");
    actionOTP = child<QAction>(window.get(), "actionOTP");
    actionChange_PIN = child<QAction>(window.get(), "actionChange_PIN");
    actionAbout = child<QAction>(window.get(), "actionAbout");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // The page in the container, when it is a T.
  template <class T>
  T* page() const {
    // nullptr unless the container holds exactly one item and it is a T.
    if (main_widget->layout()->count() != 1)
      return nullptr;
    return qobject_cast<T*>(main_widget->layout()->itemAt(0)->widget());
  }

  int pages() const {
    // Zero while the container has no layout yet.
    return main_widget->layout() ? main_widget->layout()->count() : 0;
  }

  bool token_menu_enabled() const {
    // The menu's enabled state is that of its title action in the menu bar.
    return menuToken->menuAction()->isEnabled();
  }

  KeyDouble key{test_actor_system()};
  std::optional<ServiceDouble> service;
  std::unique_ptr<MainWindow> window;
  QWidget* main_widget = nullptr;
  QLabel* lb_msg = nullptr;
  QMenu* menuToken = nullptr;
  QMenu* menuAbout = nullptr;
  QAction* actionOTP = nullptr;
  QAction* actionChange_PIN = nullptr;
  QAction* actionAbout = nullptr;
};

// The service as fake_key_server serves it on the service's port, with a
// front actor that has ended while the port stays open.
std::unique_ptr<ChildProcess> serve_ended_front() {
  // The child's first line of output is the readiness signal; no line within ten seconds throws
  // with whatever it printed.
  auto server = std::make_unique<ChildProcess>(std::vector<std::string>{
    FAKE_KEY_SERVER, "--port", std::to_string(service_port), "--front-ended"});
  if (!server->read_line(10s))
    throw std::runtime_error("the fake service did not start: " + server->output());
  return server;
}

// none starts no service; front_error starts the service double with a failing front actor;
// front_ended starts the child process whose front actor has ended.
enum class Service { none, front_error, front_ended };

struct NotConnectedCase {
  const char* name;
  Service service;
};

void PrintTo(const NotConnectedCase& c, std::ostream* os) {
  *os << c.name;
}

class NotConnected : public MainWindowTest, public testing::WithParamInterface<NotConnectedCase> {};

TEST_P(NotConnected, ShowsTheFailureWithoutPageAndOnlyHelpWorks) {
  const NotConnectedCase& c = GetParam();
  std::unique_ptr<ChildProcess> other_process;
  if (c.service == Service::front_error)
    serve(make_general_error("no key actor"));
  if (c.service == Service::front_ended)
    other_process = serve_ended_front();
  open_window();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Trivond Authenticator (M7)"));
  EXPECT_EQ(text_of(lb_msg), "Failed to connect to velkaris.");
  EXPECT_EQ(pages(), 0);
  EXPECT_FALSE(token_menu_enabled());
  EXPECT_TRUE(menuAbout->menuAction()->isEnabled());
  save_screenshot(window.get(), std::string{"main_window_"} + c.name);
  // The About dialog opens, modal, a fresh one each time.
  std::vector<std::string> seen;
  for (int run = 0; run < 2; ++run) {
    // The timer is queued before trigger, and seen is checked right after the loop, so both
    // entries exist only if trigger runs an event loop while the dialog is open, where the timer
    // finds the modal dialog and closes it.
    QTimer::singleShot(0, [&] {
      auto* about = qobject_cast<AboutDiag*>(QApplication::activeModalWidget());
      seen.push_back(about == nullptr ? "none" : text_of(child<QLabel>(about, "label_2")));
      if (about != nullptr)
        about->close();
    });
    actionAbout->trigger();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Trivond Authenticator M7", "Trivond Authenticator M7"}));
  // Nothing was asked of the key, and nothing changes later.
  QTest::qWait(100);
  EXPECT_EQ(pages(), 0);
  EXPECT_TRUE(key.requests(KeyRequest::has_access).empty());
}

INSTANTIATE_TEST_SUITE_P(NoKeyActor, NotConnected,
                         testing::Values(NotConnectedCase{"no_service", Service::none},
                                         NotConnectedCase{"front_error", Service::front_error},
                                         NotConnectedCase{"front_ended", Service::front_ended}),
                         [](const auto& info) { return std::string{info.param.name}; });

// The request of a window that connects while the front actor is gone
// races the service's report of it: the request to a proxy that CAF has
// already ended goes nowhere. Here the report has come first.
TEST(KeyActorRequest, EndsWithAnErrorWhenTheFrontActorIsAlreadyKnownGone) {
  auto server = serve_ended_front();
  auto front = test_actor_system().middleman().remote_actor(service_host, service_port);
  ASSERT_TRUE(front) << print_error(front.error());
  {
    caf::scoped_actor self{test_actor_system()};
    // Waits up to ten seconds for the down message, so the request below goes out only after the
    // service has reported its front actor gone.
    self->monitor(*front);
    bool gone = false;
    self->receive([&](const caf::down_msg&) { gone = true; }, caf::after(10s) >> [] {});
    ASSERT_TRUE(gone) << "the service did not report its front actor gone";
  }
  // On a thread of its own, so that a request that never ends fails the
  // test instead of hanging it.
  auto done = std::make_shared<std::promise<caf::expected<fido_otp_actor>>>();
  auto answer = done->get_future();
  // The detached thread shares ownership of the promise, so a request that never returns can
  // neither hang the test nor leave the promise destroyed under it.
  std::thread([done, front = *front] { done->set_value(request_key_actor(front)); }).detach();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "no answer";
  auto key_actor = answer.get();
  ASSERT_FALSE(key_actor);
  EXPECT_EQ(print_error(key_actor.error()),
            R"(Error("The connection to the key service was lost."))");
}

TEST_F(MainWindowTest, FailedPinQueryAtStartShowsItsTextAndNoPage) {
  key.set([](KeyAnswers& a) {
    // A failing has-access answer at start must show as printed text, with no page and the token
    // menu disabled.
    a.has_access = make_general_error("Failed to check if OTP is protected by PIN.");
  });
  serve();
  open_window();
  EXPECT_EQ(text_of(lb_msg), "Error(\"Failed to check if OTP is protected by PIN.\")");
  EXPECT_EQ(pages(), 0);
  EXPECT_FALSE(token_menu_enabled());
  save_screenshot(window.get(), "main_window_pin_query_failed");
}

TEST_F(MainWindowTest, KeyWithAPinSignsInAndOpensTheOtpPageWithThatPin) {
  key.set([](KeyAnswers& a) {
    a.has_access = true;
    a.pin = "1234";
  });
  serve();
  open_window();
  auto* login = page<LoginPage>();
  ASSERT_NE(login, nullptr);
  EXPECT_FALSE(token_menu_enabled());
  EXPECT_EQ(text_of(lb_msg), "");
  save_screenshot(window.get(), "main_window_login");

  auto* le_pin = child<QLineEdit>(login, "le_pin");
  auto* bt_go = child<QPushButton>(login, "bt_go");
  auto* login_msg = child<QLabel>(login, "lb_msg");
  // A wrong PIN keeps the same login page and shows the message.
  le_pin->setText(QStringLiteral("0000"));
  QTest::mouseClick(bt_go, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return bt_go->isEnabled(); }));
  EXPECT_EQ(text_of(login_msg), "Wrong PIN.");
  EXPECT_EQ(page<LoginPage>(), login);
  save_screenshot(window.get(), "main_window_login_wrong_pin");

  le_pin->setText(QStringLiteral("1234"));
  QTest::mouseClick(bt_go, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>() != nullptr; }));
  // On success the login page is removed from the container, not merely hidden.
  EXPECT_EQ(main_widget->findChild<LoginPage*>(), nullptr);
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>()->isVisible(); }));
  EXPECT_TRUE(token_menu_enabled());
  EXPECT_TRUE(actionChange_PIN->isEnabled());
  EXPECT_EQ(actionChange_PIN->text(), QStringLiteral("Change PIN"));
  // The OTP page checks the PIN that the login page accepted.
  ASSERT_TRUE(wait_until([&] { return key.requests(KeyRequest::verify).size() == 3; }));
  EXPECT_EQ(key.requests(KeyRequest::verify), (std::vector<std::string>{"0000", "1234", "1234"}));
  save_screenshot(window.get(), "main_window_otp_after_login");
}

struct NoPinCase {
  const char* name;
  bool policy;
  bool action_enabled;
};

void PrintTo(const NoPinCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyWithoutPin : public MainWindowTest, public testing::WithParamInterface<NoPinCase> {};

TEST_P(KeyWithoutPin, OpensTheOtpPageOnceShownAndSetsThePinAction) {
  const NoPinCase& c = GetParam();
  // A key without a PIN; policy decides whether the PIN action is offered.
  key.set([&](KeyAnswers& a) {
    a.has_access = false;
    a.policy = c.policy;
  });
  serve();
  // This first window serves only to show that no page exists right after construction;
  // open_window then replaces it with a fresh one.
  window = std::make_unique<MainWindow>();
  main_widget = child<QWidget>(window.get(), "main_widget");
  // The page comes with the first events that the window handles.
  EXPECT_EQ(pages(), 0);
  open_window();
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>() != nullptr; }));
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>()->isVisible(); }));
  EXPECT_TRUE(token_menu_enabled());
  EXPECT_EQ(actionChange_PIN->isEnabled(), c.action_enabled);
  // With a policy the action reads "Set PIN", because the key has no PIN yet.
  if (c.action_enabled) {
    EXPECT_EQ(actionChange_PIN->text(), QStringLiteral("Set PIN"));
  }
  save_screenshot(window.get(), std::string{"main_window_otp_no_pin_"} + c.name);
}

INSTANTIATE_TEST_SUITE_P(
  PolicyOrNot, KeyWithoutPin,
  testing::Values(NoPinCase{"with_policy", true, true}, NoPinCase{"without_policy", false, false}),
  [](const testing::TestParamInfo<NoPinCase>& info) { return std::string{info.param.name}; });

TEST_F(MainWindowTest, OtpPageWithoutPinUsesTheEmptyPin) {
  key.set([](KeyAnswers& a) {
    a.has_access = false;
    a.policy = false;
    a.hw_access = true;
  });
  serve();
  open_window();
  ASSERT_TRUE(wait_until([&] { return !key.requests(KeyRequest::otp).empty(); }));
  // The default token Demo, an empty PIN and hardware access true; with no PIN there is no verify
  // request.
  EXPECT_EQ(key.requests(KeyRequest::otp).front(), "Demo||true");
  EXPECT_TRUE(key.requests(KeyRequest::verify).empty());
}

TEST_F(MainWindowTest, SettingTheFirstPinReturnsToTheOtpPageWithTheNewPin) {
  key.set([](KeyAnswers& a) {
    a.has_access = false;
    a.policy = true;
  });
  serve();
  open_window();
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>() != nullptr; }));
  ASSERT_EQ(actionChange_PIN->text(), QStringLiteral("Set PIN"));
  actionChange_PIN->trigger();
  auto* set_pin = page<SetPinWidget>();
  ASSERT_NE(set_pin, nullptr);
  EXPECT_EQ(main_widget->findChild<OtpWidget*>(), nullptr);
  // Setting a first PIN hides the old-PIN field.
  EXPECT_TRUE(child<PasswordLineEdit>(set_pin, "le_old_pin")->isHidden());
  child<PasswordLineEdit>(set_pin, "le_new_pin")->setText(QStringLiteral("Abc159"));
  child<PasswordLineEdit>(set_pin, "le_new_pin1")->setText(QStringLiteral("Abc159"));
  save_screenshot(window.get(), "main_window_set_pin");
  QTest::mouseClick(child<QPushButton>(set_pin, "bt_set_pin"), Qt::LeftButton);
  auto* set_pin_msg = child<QLabel>(set_pin, "lb_msg");
  ASSERT_TRUE(wait_until([&] { return text_of(set_pin_msg) == "PIN was set successfully."; }));
  save_screenshot(window.get(), "main_window_set_pin_success");
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>() != nullptr; }));
  EXPECT_EQ(actionChange_PIN->text(), QStringLiteral("Change PIN"));
  // The change request carries the new PIN and an empty old one.
  EXPECT_EQ(key.requests(KeyRequest::change), std::vector<std::string>{"Abc159|"});
  ASSERT_TRUE(wait_until([&] { return !key.requests(KeyRequest::verify).empty(); }));
  // The double's change handler stored Abc159 as the PIN, so the returning OTP page verifies with
  // it.
  EXPECT_EQ(key.requests(KeyRequest::verify), std::vector<std::string>{"Abc159"});
}

TEST_F(MainWindowTest, DisplayOtpReplacesThePageAndOtherMessagesAreIgnored) {
  key.set([](KeyAnswers& a) {
    a.has_access = false;
    a.policy = false;
  });
  serve();
  open_window();
  ASSERT_TRUE(wait_until([&] { return page<OtpWidget>() != nullptr; }));
  QPointer<OtpWidget> first = page<OtpWidget>();
  actionOTP->trigger();
  // QPointer becomes null when its object is destroyed, so the old page is gone as soon as trigger
  // returns.
  EXPECT_TRUE(first.isNull());
  ASSERT_NE(page<OtpWidget>(), nullptr);
  QPointer<OtpWidget> second = page<OtpWidget>();

  // Messages of other kinds sent to the window's actor, a string message and a pin_atom with an
  // int, must leave the page and the label unchanged.
  caf::anon_send(window->as_actor(), msg_atom::value, std::string{"not for the window"});
  caf::anon_send(window->as_actor(), pin_atom::value, 42);
  QTest::qWait(100);
  EXPECT_EQ(page<OtpWidget>(), second.data());
  EXPECT_EQ(text_of(lb_msg), "");
}

} // namespace
