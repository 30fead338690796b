// The PIN change page against the key double: the old-PIN field, the
// comparison of new PIN and confirmation, the policy check, the change with
// its outcomes, the new PIN for the main window 2 seconds after success, and
// the page going away while its worker waits.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "desktop/forms/password_line_edit.hpp"
#include "desktop/forms/set_pin_widget.hpp"
#include "tests/desktop/gui_support.hpp"
#include "tests/desktop/pin_catcher.hpp"
#include "tests/desktop/thread_start_failure.hpp"
#include "tests/support/key_double.hpp"
#include "tests/support/test_actor_system.hpp"

namespace {

// The page gets the catcher's handle as the receiver of the new PIN and the key double's handle
// for its requests.
class SetPinPage : public testing::Test {
protected:
  // Builds the page for a key that has a PIN or not.
  void open(bool key_has_pin) {
    // The answer is set before the page is built, because the page asks the key whether it has a
    // PIN as soon as it is built.
    key.set([&](KeyAnswers& a) { a.has_access = key_has_pin; });
    open_page();
  }

  void open_page() {
    // With no parent, the page is owned by the unique_ptr alone. Calling open again destroys the
    // old page and builds a new one.
    page = std::make_unique<SetPinWidget>(nullptr, catcher.handle(), key.handle());
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    le_old_pin = child<PasswordLineEdit>(page.get(), "le_old_pin");
    le_new_pin = child<PasswordLineEdit>(page.get(), "le_new_pin");
    le_new_pin1 = child<PasswordLineEdit>(page.get(), "le_new_pin1");
    bt_set_pin = child<QPushButton>(page.get(), "bt_set_pin");
    lb_msg = child<QLabel>(page.get(), "lb_msg");
  }

  void type(const std::string& old_pin, const std::string& new_pin, const std::string& confirm) {
    le_old_pin->setText(QString::fromStdString(old_pin));
    le_new_pin->setText(QString::fromStdString(new_pin));
    le_new_pin1->setText(QString::fromStdString(confirm));
  }

  // Clicks and waits until the page has its button back.
  void submit() {
    QTest::mouseClick(bt_set_pin, Qt::LeftButton);
    // The button must already be disabled straight after the click, before any answer arrives;
    // only then does waiting for it to come back mean the request has ended.
    ASSERT_FALSE(bt_set_pin->isEnabled());
    ASSERT_TRUE(wait_until([&] { return bt_set_pin->isEnabled(); }));
  }

  // Members are destroyed in reverse order, so the page goes first, before the catcher and key
  // actors it talks to.
  KeyDouble key{test_actor_system()};
  PinCatcher catcher;
  std::unique_ptr<SetPinWidget> page;
  PasswordLineEdit* le_old_pin = nullptr;
  PasswordLineEdit* le_new_pin = nullptr;
  PasswordLineEdit* le_new_pin1 = nullptr;
  QPushButton* bt_set_pin = nullptr;
  QLabel* lb_msg = nullptr;
};

TEST_F(SetPinPage, OldPinFieldShowsOnlyWhenTheKeyHasAPin) {
  open(true);
  EXPECT_FALSE(le_old_pin->isHidden());
  save_screenshot(page.get(), "set_pin_page_change");
  open(false);
  EXPECT_TRUE(le_old_pin->isHidden());
  EXPECT_TRUE(le_old_pin->text().isEmpty());
  EXPECT_EQ(text_of(lb_msg), "");
  EXPECT_TRUE(bt_set_pin->isEnabled());
  EXPECT_EQ(le_new_pin->placeholderText(), QStringLiteral("New PIN"));
  EXPECT_EQ(le_new_pin1->placeholderText(), QStringLiteral("Confirm New PIN"));
  save_screenshot(page.get(), "set_pin_page_first_pin");
  // The eye of a field shows what was typed while it is held.
  le_new_pin->setText(QStringLiteral("Abc159"));
  QEvent enter{QEvent::Enter};
  QApplication::sendEvent(le_new_pin, &enter);
  auto* eye = le_new_pin->findChild<QToolButton*>();
  ASSERT_NE(eye, nullptr);
  QTest::mousePress(eye, Qt::LeftButton);
  EXPECT_EQ(le_new_pin->displayText(), QStringLiteral("Abc159"));
  save_screenshot(page.get(), "set_pin_page_eye_pressed");
  QTest::mouseRelease(eye, Qt::LeftButton);
  EXPECT_NE(le_new_pin->displayText(), QStringLiteral("Abc159"));
}

// The three pairs are: a longer confirmation, swapped digits, and an empty new PIN against "x".
// None of them may reach the key, and the confirmation keeps what was typed.
TEST_F(SetPinPage, MismatchSendsNoRequest) {
  open(true);
  for (auto [new_pin, confirm] : {std::pair{"Abc123", "Abc1234"}, std::pair{"Abc123", "Abc132"},
                                  std::pair{"", "x"}}) {
    // The label is cleared so that each pass shows its own message, not the one left from the pass
    // before.
    lb_msg->clear();
    type("1234", new_pin, confirm);
    submit();
    EXPECT_EQ(text_of(lb_msg), "new password and confirm password do not match") << new_pin;
  }
  EXPECT_TRUE(key.requests(KeyRequest::compliant).empty());
  EXPECT_TRUE(key.requests(KeyRequest::change).empty());
  EXPECT_EQ(le_new_pin1->text(), QStringLiteral("x"));
}

// Empty new and confirmation fields match, so the page does not stop them itself; the key's policy
// judges the empty string.
TEST_F(SetPinPage, EmptyNewPinGoesToThePolicyCheck) {
  open(false);
  key.set([](KeyAnswers& a) {
    a.compliance = PinPolicyResult{false, "The minimum PIN length allowed is 6"};
  });
  type("", "", "");
  submit();
  EXPECT_EQ(key.requests(KeyRequest::compliant), std::vector<std::string>{""});
  EXPECT_EQ(text_of(lb_msg), "The minimum PIN length allowed is 6");
  EXPECT_TRUE(key.requests(KeyRequest::change).empty());
}

// compliance holds either a policy result or an error. change_requests lists the expected requests
// as "new|old", for example "Abc159|9999". shown is the label's expected text.
struct ChangeCase {
  const char* name;
  bool key_has_pin;
  std::string old_pin;
  caf::expected<PinPolicyResult> compliance;
  caf::error change_error;
  std::vector<std::string> change_requests;
  std::string shown;
};

// Prints only the case name, so the parameters are shown readably in test output.
void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.name;
}

class SetPinOutcome : public SetPinPage, public testing::WithParamInterface<ChangeCase> {};

// Every case makes exactly one policy request, with the new PIN. Whether a change request follows
// depends on the policy answer.
TEST_P(SetPinOutcome, ShowsTheOutcomeAndGivesTheButtonBack) {
  const ChangeCase& c = GetParam();
  open(c.key_has_pin);
  key.set([&](KeyAnswers& a) {
    a.compliance = c.compliance;
    a.change_error = c.change_error;
  });
  type(c.old_pin, "Abc159", "Abc159");
  submit();
  EXPECT_EQ(key.requests(KeyRequest::compliant), std::vector<std::string>{"Abc159"});
  EXPECT_EQ(key.requests(KeyRequest::change), c.change_requests);
  EXPECT_EQ(text_of(lb_msg), c.shown);
  EXPECT_EQ(le_new_pin->text(), QStringLiteral("Abc159"));
  save_screenshot(page.get(), std::string{"set_pin_page_"} + c.name);
}

// A non-compliant or unreadable policy stops before the change. A general error is shown wrapped
// as Error("..."), while fido_error::pin_incorrect is shown as its own sentence. An empty old
// field is still sent, as "Abc159|".
INSTANTIATE_TEST_SUITE_P(
  Outcomes, SetPinOutcome,
  testing::Values(
    ChangeCase{"not_compliant", true, "1234",
               PinPolicyResult{false, "The maximum length of sequential letters allowed is 3"},
               {}, {}, "The maximum length of sequential letters allowed is 3"},
    ChangeCase{"policy_unreadable", true, "1234",
               make_general_error("Failed to read PIN policy."), {}, {},
               "Error(\"Failed to read PIN policy.\")"},
    ChangeCase{"wrong_old_pin", true, "9999", PinPolicyResult{true, ""},
               caf::make_error(fido_error::pin_incorrect), {"Abc159|9999"}, "PIN is incorrect."},
    ChangeCase{"pin_set_but_old_field_empty", true, "", PinPolicyResult{true, ""},
               make_general_error("The device has a PIN already."), {"Abc159|"},
               "Error(\"The device has a PIN already.\")"},
    ChangeCase{"first_pin_without_old_field", false, "", PinPolicyResult{true, ""}, {},
               {"Abc159|"}, "PIN was set successfully."}),
  [](const testing::TestParamInfo<ChangeCase>& info) { return std::string{info.param.name}; });

// Holding the change keeps the worker waiting, so both the touch prompt and the still-disabled
// button can be seen before the release.
TEST_F(SetPinPage, SuccessPromptsForTheTouchThenPassesTheNewPinLater) {
  open(true);
  key.hold(KeyRequest::change);
  type("1234", "Abc159", "Abc159");
  QTest::mouseClick(bt_set_pin, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return key.held() == 1; }));
  ASSERT_TRUE(wait_until([&] { return text_of(lb_msg) == "Please touch the key..."; }));
  EXPECT_FALSE(bt_set_pin->isEnabled());
  key.release();
  ASSERT_TRUE(wait_until([&] { return bt_set_pin->isEnabled(); }));
  EXPECT_EQ(text_of(lb_msg), "PIN was set successfully.");
  EXPECT_EQ(key.requests(KeyRequest::change), std::vector<std::string>{"Abc159|1234"});
  save_screenshot(page.get(), "set_pin_page_success");
  // The new PIN follows 2 seconds later, not with the success text.
  EXPECT_TRUE(catcher.pins().empty());
  ASSERT_TRUE(wait_until([&] { return !catcher.pins().empty(); }));
  EXPECT_EQ(catcher.pins(), std::vector<std::string>{"Abc159"});
}

// The page is destroyed while the change waits. The new PIN still reaches the catcher once the key
// answers, so delivering it does not need the page.
TEST_F(SetPinPage, LeavingThePageWhileTheWorkerWaitsStillPassesTheNewPin) {
  open(false);
  key.hold(KeyRequest::change);
  type("", "Abc159", "Abc159");
  QTest::mouseClick(bt_set_pin, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return key.held() == 1; }));
  page.reset();
  key.release();
  ASSERT_TRUE(wait_until([&] { return !catcher.pins().empty(); }));
  EXPECT_EQ(catcher.pins(), std::vector<std::string>{"Abc159"});
}

// The page still has its actor after the failed query. Enter, the click and then destroying the
// page must send no request and end without hanging.
TEST_F(SetPinPage, FailedPinQueryShowsTheErrorOffersNoChangeAndEndsCleanly) {
  key.set([](KeyAnswers& a) {
    a.has_access = make_general_error("Failed to check if OTP is protected by PIN.");
  });
  open_page();
  EXPECT_EQ(text_of(lb_msg), "Error(\"Failed to check if OTP is protected by PIN.\")");
  EXPECT_FALSE(bt_set_pin->isEnabled());
  EXPECT_TRUE(static_cast<bool>(page->as_actor()));
  save_screenshot(page.get(), "set_pin_page_query_failed");
  type("1234", "Abc159", "Abc159");
  le_new_pin1->setFocus();
  QTest::keyClick(le_new_pin1, Qt::Key_Return);
  QTest::mouseClick(bt_set_pin, Qt::LeftButton);
  page.reset();
  EXPECT_TRUE(key.requests(KeyRequest::compliant).empty());
}

// Threads fail to start only within this scope, which covers just the click. The button comes back
// synchronously, so it is checked without waiting.
TEST_F(SetPinPage, WorkerThatCannotStartGivesTheButtonBackWithTheError) {
  open(true);
  type("1234", "Abc159", "Abc159");
  {
    ThreadStartFailure no_threads;
    QTest::mouseClick(bt_set_pin, Qt::LeftButton);
  }
  EXPECT_TRUE(bt_set_pin->isEnabled());
  // The text of the failed thread start (EAGAIN), as the page shows it.
  EXPECT_EQ(text_of(lb_msg), "Resource temporarily unavailable");
  EXPECT_TRUE(key.requests(KeyRequest::compliant).empty());
}

TEST_F(SetPinPage, EnterInAnyFieldActsAsAClick) {
  open(true);
  type("1234", "Abc159", "Abc159");
  // expected counts the policy requests so far: each field's Enter must raise it by exactly one,
  // to 1, 2 and then 3.
  int expected = 0;
  for (auto* field : {le_old_pin, le_new_pin, le_new_pin1}) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    ++expected;
    ASSERT_TRUE(wait_until([&] {
      return bt_set_pin->isEnabled()
             && key.requests(KeyRequest::compliant).size() == static_cast<size_t>(expected);
    }));
  }
}

} // namespace
