// The login page against the key double: each outcome of a PIN check, the
// button while a check runs, Enter, a lost service, and a page that goes
// away while its worker waits.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "desktop/forms/login_page.hpp"
#include "tests/desktop/gui_support.hpp"
#include "tests/desktop/pin_catcher.hpp"
#include "tests/desktop/thread_start_failure.hpp"
#include "tests/support/key_double.hpp"
#include "tests/support/test_actor_system.hpp"

namespace {

// A key protected by PIN "1234", the only right PIN in the outcome cases.
KeyAnswers key_with_pin() {
  KeyAnswers answers;
  answers.has_access = true;
  answers.pin = "1234";
  return answers;
}

class LoginPageTest : public testing::Test {
protected:
  // Each test gets a fresh top-level page connected to the catcher, which receives the PINs the
  // page passes on, and to the key double; child lookups throw when a name is missing.
  void SetUp() override {
    page = std::make_unique<LoginPage>(nullptr, catcher.handle(), key.handle());
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    le_pin = child<QLineEdit>(page.get(), "le_pin");
    bt_go = child<QPushButton>(page.get(), "bt_go");
    lb_msg = child<QLabel>(page.get(), "lb_msg");
  }

  // Types `pin`, clicks and waits until the page has its button back.
  void check(const std::string& pin) {
    le_pin->setText(QString::fromStdString(pin));
    QTest::mouseClick(bt_go, Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return bt_go->isEnabled(); }));
  }

  // Members are destroyed in reverse order, so the page goes before the catcher and the key it
  // talks to.
  KeyDouble key{test_actor_system(), key_with_pin()};
  PinCatcher catcher;
  std::unique_ptr<LoginPage> page;
  QLineEdit* le_pin = nullptr;
  QPushButton* bt_go = nullptr;
  QLabel* lb_msg = nullptr;
};

TEST_F(LoginPageTest, StartsEmptyWithAHiddenPinField) {
  save_screenshot(page.get(), "login_page");
  EXPECT_EQ(text_of(lb_msg), "");
  EXPECT_EQ(le_pin->echoMode(), QLineEdit::Password);
  EXPECT_EQ(le_pin->placeholderText(), QStringLiteral("PIN"));
  EXPECT_TRUE(bt_go->isEnabled());
  EXPECT_GE(page->width(), page->minimumSizeHint().width());
}

// One login case: the typed text, the error the key answers verify with, the message expected on
// the page and the PINs expected at the catcher.
struct Outcome {
  const char* name;
  std::string typed;
  caf::error failure;
  std::string shown;
  std::vector<std::string> pins_to_window;
};

// Lets gtest name each case by its name instead of printing its bytes.
void PrintTo(const Outcome& c, std::ostream* os) {
  *os << c.name;
}

class LoginOutcome : public LoginPageTest, public testing::WithParamInterface<Outcome> {};

TEST_P(LoginOutcome, ShowsTheOutcomeGivesTheButtonBackAndPassesOnlyARightPin) {
  const Outcome& o = GetParam();
  key.set([&](KeyAnswers& a) { a.verify_error = o.failure; });
  // Holding verify keeps the check running, so the disabled button can be observed before and
  // after the request reaches the key.
  key.hold(KeyRequest::verify);
  le_pin->setText(QString::fromStdString(o.typed));
  QTest::mouseClick(bt_go, Qt::LeftButton);
  EXPECT_FALSE(bt_go->isEnabled());
  // Once held() is 1 the request has arrived, so the button is known disabled while a request is
  // outstanding, not merely before sending.
  ASSERT_TRUE(wait_until([&] { return key.held() == 1; }));
  EXPECT_FALSE(bt_go->isEnabled());
  key.release();
  ASSERT_TRUE(wait_until([&] { return bt_go->isEnabled(); }));
  EXPECT_EQ(text_of(lb_msg), o.shown);
  // Exactly one verify request, carrying the typed text unchanged, trailing space included.
  EXPECT_EQ(key.requests(KeyRequest::verify), std::vector<std::string>{o.typed});
  // The PIN reaches the catcher asynchronously, so the test waits only when one is expected and
  // otherwise checks that none arrived.
  if (!o.pins_to_window.empty()) {
    ASSERT_TRUE(wait_until([&] { return !catcher.pins().empty(); }));
  }
  EXPECT_EQ(catcher.pins(), o.pins_to_window);
  // The field keeps the typed text whatever the outcome.
  EXPECT_EQ(le_pin->text().toStdString(), o.typed);
  save_screenshot(page.get(), std::string{"login_page_"} + o.name);
}

// In the service_error case the key answers with an error, and the page shows its printed form.
INSTANTIATE_TEST_SUITE_P(
  Outcomes, LoginOutcome,
  testing::Values(Outcome{"right_pin", "1234", {}, "PIN OK.", {"1234"}},
                  Outcome{"wrong_pin", "0000", {}, "Wrong PIN.", {}},
                  Outcome{"empty_field", "", {}, "Wrong PIN.", {}},
                  Outcome{"pin_with_space", "1234 ", {}, "Wrong PIN.", {}},
                  Outcome{"service_error", "1234", make_general_error("Failed to verify PIN."),
                          "Error(\"Failed to verify PIN.\")", {}}),
  [](const testing::TestParamInfo<Outcome>& info) { return std::string{info.param.name}; });

TEST_F(LoginPageTest, EnterChecksOnlyWhileTheButtonIsEnabled) {
  // The second Return and the click below happen while the first check is held, and the count
  // after release shows that neither sent a request.
  key.hold(KeyRequest::verify);
  le_pin->setText(QStringLiteral("0000"));
  le_pin->setFocus();
  QTest::keyClick(le_pin, Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] { return key.held() == 1; }));
  QTest::keyClick(le_pin, Qt::Key_Return);
  QTest::mouseClick(bt_go, Qt::LeftButton);
  key.release();
  ASSERT_TRUE(wait_until([&] { return bt_go->isEnabled(); }));
  EXPECT_EQ(key.requests(KeyRequest::verify).size(), 1u);
  // Once the button is back, Return starts a new check again.
  QTest::keyClick(le_pin, Qt::Key_Return);
  ASSERT_TRUE(wait_until([&] { return key.requests(KeyRequest::verify).size() == 2; }));
}

TEST_F(LoginPageTest, ServiceLostDuringACheckShowsTheErrorAndGivesTheButtonBack) {
  key.hold(KeyRequest::verify);
  le_pin->setText(QStringLiteral("1234"));
  QTest::mouseClick(bt_go, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return key.held() == 1; }));
  // Ending the actor leaves the parked request without an answer; the page must still give the
  // button back and show the lost connection.
  key.lose();
  ASSERT_TRUE(wait_until([&] { return bt_go->isEnabled(); }));
  EXPECT_EQ(text_of(lb_msg), R"(Error("The connection to the key service was lost."))");
  save_screenshot(page.get(), "login_page_service_lost");
  // A check after the loss ends the same way instead of waiting forever.
  lb_msg->clear();
  check("1234");
  EXPECT_EQ(text_of(lb_msg), R"(Error("The connection to the key service was lost."))");
  EXPECT_TRUE(catcher.pins().empty());
}

TEST_F(LoginPageTest, PageDestroyedWhileItsWorkerWaitsStillPassesTheRightPin) {
  key.hold(KeyRequest::verify);
  le_pin->setText(QStringLiteral("1234"));
  QTest::mouseClick(bt_go, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return key.held() == 1; }));
  // The page is destroyed while its request is parked; after release, the right PIN still reaches
  // the catcher.
  page.reset();
  key.release();
  ASSERT_TRUE(wait_until([&] { return !catcher.pins().empty(); }));
  EXPECT_EQ(catcher.pins(), std::vector<std::string>{"1234"});
  // Let the worker's last messages reach the companion that is gone.
  QTest::qWait(50);
}

TEST_F(LoginPageTest, WorkerThatCannotStartGivesTheButtonBackWithTheError) {
  le_pin->setText(QStringLiteral("1234"));
  {
    // The click happens while no_threads exists; afterwards the button is enabled at once, with no
    // waiting, and no verify request reached the key.
    ThreadStartFailure no_threads;
    QTest::mouseClick(bt_go, Qt::LeftButton);
  }
  EXPECT_TRUE(bt_go->isEnabled());
  // The text of the failed thread start (EAGAIN), as the page shows it.
  EXPECT_EQ(text_of(lb_msg), "Resource temporarily unavailable");
  EXPECT_TRUE(key.requests(KeyRequest::verify).empty());
  // After no_threads is gone, an ordinary check works again.
  check("1234");
  EXPECT_EQ(text_of(lb_msg), "PIN OK.");
}

} // namespace
