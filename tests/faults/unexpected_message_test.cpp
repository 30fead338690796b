// A message of no form that the service's actors know, sent over the port
// with a secret in it: it is answered with unexpected_message and noted in
// the service's output by its shape, never by its values.

#include <caf/scoped_actor.hpp>

#include "common/errors.hpp"
#include "tests/faults/service_fixture.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

constexpr const char* secret = "7s3cr3t-PIN-4096";

class UnexpectedMessage : public ServiceFixture {
protected:
  // Sends `target` a verify-access request with one element too many.
  caf::error send_unknown_form(const caf::actor& target) {
    caf::error answer;
    caf::scoped_actor self{test_actor_system()};
    self->request(target, 10s, verify_atom::value, access_atom::value,
                  std::string{secret}, std::string{secret})
      .receive([&](const caf::message&) {},
               [&](caf::error& err) { answer = std::move(err); });
    return answer;
  }
};

TEST_F(UnexpectedMessage, IsAnsweredAndNotedWithoutItsValues) {
  start_service();
  const caf::actor targets[] = {front, caf::actor_cast<caf::actor>(key_actor)};
  size_t noted = 0;
  for (const auto& target : targets) {
    EXPECT_EQ(print_error(send_unknown_form(target)),
              "caf::sec::unexpected_message");
    ASSERT_TRUE(reached("*** unexpected message", ++noted))
      << service->output();
  }
  const std::string output = service->output();
  EXPECT_EQ(output.find(secret), std::string::npos) << output;
  EXPECT_NE(output.find("'verify', 'access', @str, @str"), std::string::npos)
    << output;
  EXPECT_EQ(shown(call()(get_atom::value, info_atom::value)), "a/30 b/60");
}

} // namespace
