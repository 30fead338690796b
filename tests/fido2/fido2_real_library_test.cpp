// The FIDO2 device layer against the real libfido2 of this machine, which has
// no FIDO2 key attached.

#include <functional>

#include <fido.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "tests/support/log_capture.hpp"
#include "service/key/fido2/fido_dev.hpp"
#include "service/key/fido2/fido_pin.hpp"

namespace {

// Counts keys through libfido2 directly, with a 64-entry list, so the test can tell whether "no
// device" is what to expect. A failed enumeration counts as none.
size_t attached_fido_devices() {
  fido_dev_info_t* list = fido_dev_info_new(64);
  size_t found = 0;
  if (list != nullptr && fido_dev_info_manifest(list, 64, &found) != FIDO_OK)
    found = 0;
  // Freed with the same size it was created with.
  fido_dev_info_free(&list, 64);
  return found;
}

TEST(Fido2RealLibrary, EveryCallReportsNoDeviceWhenNoKeyIsAttached) {
  // With a real key present, the calls below would not fail, so the test is skipped.
  if (attached_fido_devices() > 0)
    GTEST_SKIP() << "a FIDO device is attached to this machine";
  const std::function<caf::error()> calls[] = {
    [] { return get_fido_dev().error(); },
    [] { return fido_has_pin().error(); },
    [] { return fido_verify_pin("1234").error(); },
  };
  for (const auto& call : calls) {
    // A fresh capture per call, so each one must log exactly one warning on its own.
    log_capture log;
    auto error = call();
    EXPECT_TRUE(error == fido_error::no_device) << print_error(error);
    EXPECT_EQ(print_error(error), "No device detected.");
    EXPECT_THAT(log.lines(),
                testing::ElementsAre(log_line{
                  spdlog::level::warn,
                  "[get_fido_token_path] Could not find any FIDO token inserted"}));
  }
}

} // namespace
