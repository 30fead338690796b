// A binding that cannot be made during a request fails that request only.

#include <stdexcept>

#include <caf/expected.hpp>
#include <gtest/gtest.h>

#include "service/actors/guarded.hpp"

namespace {

TEST(Guarded, BindingFailureBecomesTheRequestsError) {
  // A callable returning caf::expected gets its thrown runtime_error back as the expected's error,
  // printed with the exception's message.
  auto failing = guarded([]() -> caf::expected<bool> {
    throw std::runtime_error("Failed to get function address.");
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(print_error(failing.error()),
            R"(Error("Failed to get function address."))");
  // With a caf::error return type, the throw becomes that error itself.
  auto failing_void = guarded([]() -> caf::error {
    throw std::runtime_error("Failed to load dll.");
  });
  EXPECT_EQ(print_error(failing_void), R"(Error("Failed to load dll."))");
  // Without a throw, the callable's value passes through.
  auto fine = guarded([]() -> caf::expected<bool> { return true; });
  ASSERT_TRUE(fine);
  EXPECT_TRUE(*fine);
}

} // namespace
