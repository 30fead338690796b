// How errors print wherever the desktop program shows or logs them.

#include <string>

#include <caf/sec.hpp>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "tests/support/test_actor_system.hpp"

namespace {

// Each kind of error has one fixed text: the empty error prints "none", a general error wraps its
// text in Error("...") with quotes, backslashes and controls escaped, and a code with no known
// text prints "unknown general_error", for fido_error 42 as for general_error 5.
TEST(ErrorText, EveryKindPrintsAsShown) {
  struct {
    caf::error err;
    std::string expected;
  } cases[] = {
    {caf::error{}, "none"},
    {make_general_error("No OTP token named x"),
     R"(Error("No OTP token named x"))"},
    {make_general_error(""), R"(Error(""))"},
    {make_general_error("say \"no\"\nback\\slash\ttab"),
     R"(Error("say \"no\"\nback\\slash\ttab"))"},
    {caf::make_error(general_error{5}), "unknown general_error"},
    {caf::make_error(fido_error::no_device), "No device detected."},
    {caf::make_error(fido_error::touch_timeout),
     "Device was not touched. Timed out.."},
    {caf::make_error(fido_error::multiple_keys),
     "More than one FIDO key are inserted"},
    {caf::make_error(fido_error::pin_incorrect), "PIN is incorrect."},
    {caf::make_error(fido_error{42}), "unknown general_error"},
    {caf::make_error(caf::sec::request_receiver_down),
     "caf::sec::request_receiver_down"},
    {caf::make_error(caf::sec::bad_function_call),
     "caf::sec::bad_function_call"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(print_error(c.err), c.expected);
}

// Clearing the source string after the call must leave the context as it was, so the error holds
// its own copy; a general error has code 1 and one string in its context.
TEST(ErrorText, GeneralErrorCopiesItsText) {
  std::string text = "Failed to read PIN policy.";
  auto err = make_general_error(text);
  text.clear();
  EXPECT_EQ(err.code(), 1);
  EXPECT_EQ(err.category(), general_error_category);
  ASSERT_EQ(err.context().size(), 1u);
  EXPECT_EQ(err.context().get_as<std::string>(0), "Failed to read PIN policy.");
}

// Equality with a fido_error holds only when code and category both match, so general_error 5 and
// the empty error compare unequal, and != is the negation.
TEST(ErrorText, ComparisonWithAFidoCodeNeedsCodeAndCategory) {
  EXPECT_TRUE(caf::make_error(fido_error::touch_timeout)
              == fido_error::touch_timeout);
  EXPECT_FALSE(caf::make_error(fido_error::no_device)
               == fido_error::touch_timeout);
  EXPECT_FALSE(caf::make_error(general_error{5}) == fido_error::touch_timeout);
  EXPECT_FALSE(caf::error{} == fido_error::touch_timeout);
  EXPECT_TRUE(caf::error{} != fido_error::touch_timeout);
}

// The actor system's rendering must equal print_error for a general, a fido and a caf::sec error,
// so that logs read the same on either path.
TEST(ErrorText, TheActorSystemRendersErrorsTheSameWay) {
  auto& sys = test_actor_system();
  for (const auto& err : {make_general_error("a\"b"),
                          caf::make_error(fido_error::no_device),
                          caf::make_error(caf::sec::request_receiver_down)})
    EXPECT_EQ(sys.render(err), print_error(err));
}

} // namespace
