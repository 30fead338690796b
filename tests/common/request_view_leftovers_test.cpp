// What a blocking request leaves behind once it has returned: nothing, for a
// receiver in this process and for one across a connection, whatever the
// reply. Each request's helper actor monitors the receiver, and a monitor
// left in place keeps an attachable on the receiver that holds the helper's
// memory for as long as the receiver lives: a desktop that runs for days
// asks the key several times a second.
//
// The monitors left behind show in the receiver's weak references
// (tests/support/actor_references.hpp). The helpers are hidden actors,
// which the registry's running count does not see.

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <caf/all.hpp>
#include <caf/io/all.hpp>
#include <gtest/gtest.h>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "common/request_view.hpp"
#include "tests/support/actor_references.hpp"
#include "tests/common/fake_key_connection.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/key_double.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

constexpr int requests_per_form = 1000;

// Answers as the fake key server does for the requests below: get-otp for
// "timeout" misses its touch, and the PIN is "1234".
KeyAnswers local_answers() {
  KeyAnswers key;
  key.otp = caf::make_error(fido_error::touch_timeout);
  key.has_access = true;
  key.pin = "1234";
  return key;
}

enum class Where { here, remote };

std::string where_text(Where where) {
  return where == Where::here ? "InThisProcess" : "AcrossAConnection";
}

void PrintTo(Where where, std::ostream* out) {
  *out << where_text(where);
}

std::string where_name(const testing::TestParamInfo<Where>& info) {
  return where_text(info.param);
}

class RequestViewLeftovers : public testing::TestWithParam<Where> {
protected:
  static void SetUpTestSuite() {
    test_actor_system();
  }

  void SetUp() override {
    if (GetParam() == Where::here) {
      local_ = std::make_unique<KeyDouble>(*common_actor_system, local_answers());
      key_ = local_->handle();
      return;
    }
    auto key = connect_fake_key_server(server_);
    ASSERT_TRUE(key) << print_error(key.error());
    key_ = *key;
  }

  std::unique_ptr<KeyDouble> local_;
  std::unique_ptr<ChildProcess> server_;
  fido_otp_actor key_;
};

// One form of request for each way a helper ends: a value, an error, and
// the empty reply of change-access.
struct Form {
  const char* name;
  std::function<bool(request_view<fido_otp_actor>&)> ask;
};

const std::vector<Form> forms = {
  {"get-info, a value",
   [](request_view<fido_otp_actor>& call) {
     return static_cast<bool>(call(get_atom::value, info_atom::value));
   }},
  {"get-otp, an error",
   [](request_view<fido_otp_actor>& call) {
     auto code = call(get_atom::value, otp_atom::value, std::string{"timeout"},
                      uint64_t{59}, std::string{}, true);
     return !code && code.error() == fido_error::touch_timeout;
   }},
  {"change-access, no value",
   [](request_view<fido_otp_actor>& call) {
     return static_cast<bool>(call(change_atom::value, access_atom::value,
                                   std::string{"1234"}, std::string{"1234"}));
   }},
};

TEST_P(RequestViewLeftovers, AThousandRequestsLeaveNoMonitorOnTheReceiver) {
  request_view<fido_otp_actor> call{*common_actor_system, key_};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    const auto before = weak_references(key_);
    int answered = 0;
    for (int i = 0; i < requests_per_form; ++i)
      answered += form.ask(call);
    EXPECT_EQ(answered, requests_per_form);
    EXPECT_EQ(settled_weak_references(key_, before, 5s), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Receivers, RequestViewLeftovers,
                         testing::Values(Where::here, Where::remote), where_name);

} // namespace
