// A client that never passes the PIN on to a hardware-mode key (get-otp
// with hw_access false, as a client sends that took the key for one in
// software mode): the key refuses every code without the PIN, and counts
// none of those requests as a wrong try, so the owner's PIN keeps working.

#include <string>

#include "tests/faults/service_fixture.hpp"

namespace {

constexpr const char* pin = "a1b2c3";

class MissingCode : public ServiceFixture {};

TEST_F(MissingCode, TwentyCodeRequestsWithoutThePinLeaveTheOwnersPinWorking) {
  put_key(true, pin);
  start_service();
  auto view = call();
  int refused = 0;
  for (int i = 0; i < 20; ++i)
    refused += shown(view(get_atom::value, otp_atom::value, std::string{"a"},
                          uint64_t{59}, std::string{pin}, false))
               == "Failed to get OTP value.";
  EXPECT_EQ(refused, 20);
  EXPECT_EQ(key.get().wrong_tries, 0u);

  EXPECT_EQ(shown(view(verify_atom::value, access_atom::value, std::string{pin})),
            "true");
  EXPECT_EQ(shown(view(get_atom::value, otp_atom::value, std::string{"a"},
                       uint64_t{59}, std::string{pin}, true)),
            code_at_59);
}

} // namespace
