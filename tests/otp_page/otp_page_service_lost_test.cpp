// The OTP page after the key service is gone: it says so in words.

#include <gtest/gtest.h>

#include <caf/exit_reason.hpp>
#include <caf/scoped_actor.hpp>
#include <caf/send.hpp>
#include <caf/system_messages.hpp>

#include <QComboBox>
#include <QLabel>

#include "tests/otp_page/page_fixture.hpp"

namespace {

TEST_F(OtpPage, ALostServiceIsShownAsASentence) {
  answer_list({{"A", 30}});
  open();
  ticker_tick();
  ASSERT_EQ(key.otp_requests().size(), 1u);
  caf::scoped_actor self{sys};
  // Waiting for the down message makes sure the next tick meets an actor that is already gone.
  self->monitor(key.handle());
  caf::anon_send_exit(key.handle(), caf::exit_reason::kill);
  self->receive([](const caf::down_msg&) {});
  ticker_tick();
  EXPECT_EQ(message()->text().toStdString(),
            R"(Error("The connection to the key service was lost."))");
  // The selector is emptied along with the message.
  EXPECT_EQ(selector()->count(), 0);
  save_screenshot("otp_page_service_lost.png");
}

} // namespace
