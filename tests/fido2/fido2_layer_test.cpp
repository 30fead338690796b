// The FIDO2 device layer against libfido2 and fake keys (see
// fido_library_double.hpp for what is real and what is stood in).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/errors.hpp"
#include "fido_library_double.hpp"
#include "tests/support/log_capture.hpp"
#include "service/key/fido2/fido_dev.hpp"
#include "service/key/fido2/fido_pin.hpp"
#include "service/key/fido2/fido_token_paths.hpp"

using spdlog::level::critical;
using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// Logged when enumeration finds nothing but Windows Hello or no device at all.
const log_line no_key_line{
  warn, "[get_fido_token_path] Could not find any FIDO token inserted"};
const log_line open_failed_line{critical,
                                "[get_fido_dev] Failed to open FIDO2 device"};

// Lookup logs the path it is about to open, at debug level.
log_line path_line(const std::string& path) {
  return {debug, "[get_fido_token_path] fido path=" + path};
}

class Fido2Layer : public testing::Test {
protected:
  void SetUp() override {
    // Resets the shared double, so keys, injected failures and counters from an earlier test do
    // not carry over.
    fido_double() = fido_library_double{};
  }

  // Whatever a test did, every device object was closed and then freed
  // exactly once, every key that was opened was closed, and no device list
  // or metadata object is left.
  void TearDown() override {
    const auto& d = fido_double();
    // Each device object's entry must read exactly "close" then "free". A call on an object
    // fido_dev_new did not make would add an extra "unknown device" entry, which fails here.
    for (size_t i = 0; i < d.device_calls.size(); ++i)
      EXPECT_THAT(d.device_calls[i], ElementsAre("close", "free"))
        << "device object #" << i;
    for (const auto& key : d.attached)
      EXPECT_EQ(key.device->closed, key.device->opened) << key.path;
    EXPECT_THAT(d.live_info_lists, IsEmpty());
    EXPECT_THAT(d.live_metadata, IsEmpty());
  }

  // The key is kept by shared_ptr, so the returned reference stays valid when later attaches grow
  // the vector, as in the 70-key test. By default the settings have no PIN and the key opens.
  fake_ctap2_device& attach(const std::string& path,
                            fake_ctap2_device::settings config = {}) {
    auto device = std::make_shared<fake_ctap2_device>(std::move(config));
    fido_double().attached.push_back({path, device});
    return *device;
  }

  // Collects the lines the code under test logs during the test, read back through lines().
  log_capture log;
};

// --- finding the one key ---------------------------------------------------

struct lookup_case {
  const char* name;
  std::vector<std::string> paths;
  // Index into paths; it is empty when the lookup is expected to fail with error.
  std::optional<size_t> opened; // index of the key that gets opened
  std::optional<fido_error> error;
  std::vector<log_line> log;
};

// Lets gtest print a case by its name.
void PrintTo(const lookup_case& c, std::ostream* os) {
  *os << c.name;
}

class Fido2Lookup : public Fido2Layer,
                    public testing::WithParamInterface<lookup_case> {};

TEST_P(Fido2Lookup, OpensTheOneKeyOrFails) {
  const auto& c = GetParam();
  for (const auto& path : c.paths)
    attach(path);
  {
    // dev is released at the end of this block, so the checks below run after its holder has
    // closed and freed the device object.
    auto dev = get_fido_dev();
    if (c.opened) {
      ASSERT_TRUE(dev) << print_error(dev.error());
      EXPECT_TRUE(fido_dev_is_fido2(dev->get()));
    } else {
      ASSERT_FALSE(dev);
      EXPECT_TRUE(dev.error() == *c.error) << print_error(dev.error());
    }
  }
  const auto& attached = fido_double().attached;
  // c.opened == i is false for every i when opened is empty, so every key must then have opened 0.
  for (size_t i = 0; i < attached.size(); ++i)
    EXPECT_EQ(attached[i].device->opened, c.opened == i ? 1 : 0)
      << attached[i].path;
  EXPECT_THAT(log.lines(), ElementsAreArray(c.log));
  // Exactly one device object is made per lookup, even when no key is found or there are two.
  EXPECT_EQ(fido_double().device_calls.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
  Cases, Fido2Lookup,
  testing::Values(
    lookup_case{"KeyBesideWindowsHello",
                {"windows://hello", "/dev/hidraw3"},
                1,
                std::nullopt,
                {path_line("/dev/hidraw3")}},
    lookup_case{"LookalikeOfWindowsHelloIsAKey",
                {"windows://hello2"},
                0,
                std::nullopt,
                {path_line("windows://hello2")}},
    lookup_case{"OnlyWindowsHello",
                {"windows://hello"},
                std::nullopt,
                fido_error::no_device,
                {no_key_line}},
    lookup_case{"NoDevice", {}, std::nullopt, fido_error::no_device, {no_key_line}},
    lookup_case{"TwoKeysOpenNeither",
                {"/dev/hidraw3", "windows://hello", "/dev/hidraw4"},
                std::nullopt,
                fido_error::multiple_keys,
                {{critical, "[get_fido_token_path] More than one FIDO token "
                            "were found. Only support one FIDO token."}}}),
  [](const auto& info) { return std::string{info.param.name}; });

TEST_F(Fido2Layer, ListsPathsInOrderWithoutWindowsHello) {
  attach("/dev/hidraw1");
  attach("windows://hello");
  attach("/dev/hidraw0");

  // Without logging, the result keeps enumeration order and drops Windows Hello; with logging, the
  // count and the path lines still include it.
  auto quiet = list_fido_token_paths(false);
  ASSERT_TRUE(quiet);
  EXPECT_THAT(*quiet, ElementsAre("/dev/hidraw1", "/dev/hidraw0"));
  EXPECT_THAT(log.lines(), IsEmpty());

  auto verbose = list_fido_token_paths(true);
  ASSERT_TRUE(verbose);
  EXPECT_EQ(*verbose, *quiet);
  EXPECT_THAT(log.lines(),
              ElementsAre(log_line{info, "Found 3 FIDO2 devices"},
                          log_line{debug, "FIDO device path: /dev/hidraw1"},
                          log_line{debug, "FIDO device path: windows://hello"},
                          log_line{debug, "FIDO device path: /dev/hidraw0"}));
}

// Only the first 64 of 70 keys come back, and the enumeration is done once with capacity 64.
TEST_F(Fido2Layer, ConsidersOnlyTheFirst64Devices) {
  std::vector<std::string> first64;
  for (int i = 0; i < 70; ++i) {
    auto path = "/dev/hidraw" + std::to_string(i);
    attach(path);
    if (i < 64)
      first64.push_back(path);
  }
  auto paths = list_fido_token_paths(false);
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, first64);
  EXPECT_THAT(fido_double().manifest_capacities, ElementsAre(64u));
}

// --- failures before a key is open -----------------------------------------

struct failure_case {
  const char* name;
  // Changes either the double or the key's settings before the key is attached.
  void (*inject)(fido_library_double&, fake_ctap2_device::settings&);
  // Text expected inside Error("...") from print_error.
  std::string error;
  std::vector<log_line> log;
  // Number of enumeration calls, i.e. entries in manifest_capacities.
  size_t lookups;
};

void PrintTo(const failure_case& c, std::ostream* os) {
  *os << c.name;
}

class Fido2OpenFailure : public Fido2Layer,
                         public testing::WithParamInterface<failure_case> {};

TEST_P(Fido2OpenFailure, FailsWithGeneralError) {
  const auto& c = GetParam();
  fake_ctap2_device::settings config;
  c.inject(fido_double(), config);
  auto& key = attach("/dev/hidraw0", config);

  auto dev = get_fido_dev();
  ASSERT_FALSE(dev);
  EXPECT_EQ(print_error(dev.error()), "Error(\"" + c.error + "\")");
  EXPECT_THAT(log.lines(), ElementsAreArray(c.log));
  // DeviceListNotCreated gives 0 because the list fails before enumeration.
  // DeviceObjectNotCreatedSoNoLookup gives 0 because the device object is made before the lookup.
  EXPECT_EQ(fido_double().manifest_capacities.size(), c.lookups);
  // In every case the key is never opened: it is either not reached or refuses to open.
  EXPECT_EQ(key.opened, 0);
}

INSTANTIATE_TEST_SUITE_P(
  Cases, Fido2OpenFailure,
  testing::Values(
    failure_case{"DeviceListNotCreated",
                 [](fido_library_double& d, fake_ctap2_device::settings&) {
                   d.dev_info_new_fails = true;
                 },
                 "Failed to get FIDO token info",
                 {{critical,
                   "[get_fido_token_path] Failed to call fido_dev_info_new"}},
                 0},
    failure_case{"EnumerationFails",
                 [](fido_library_double& d, fake_ctap2_device::settings&) {
                   d.manifest_result = FIDO_ERR_INTERNAL;
                 },
                 "Failed to get FIDO token info",
                 {{critical, "[get_fido_token_path] Failed to call "
                             "fido_dev_info_manifest, err=-9"}},
                 1},
    failure_case{"KeyGoneBeforeOpen",
                 [](fido_library_double&, fake_ctap2_device::settings& key) {
                   key.opens = false;
                 },
                 "Failed to open FIDO2 device",
                 {path_line("/dev/hidraw0"), open_failed_line},
                 1},
    failure_case{"DeviceObjectNotCreatedSoNoLookup",
                 [](fido_library_double& d, fake_ctap2_device::settings&) {
                   d.dev_new_fails = true;
                 },
                 "Failed to open FIDO2 device",
                 {open_failed_line},
                 0}),
  [](const auto& info) { return std::string{info.param.name}; });

// Copies of the holder share one open key. Close and free happen only when the last copy is reset.
TEST_F(Fido2Layer, KeyStaysOpenWhileAnyCopyOfTheHolderLives) {
  auto& key = attach("/dev/hidraw0");
  auto dev = get_fido_dev();
  ASSERT_TRUE(dev);
  auto copy = *dev;
  dev->reset();
  EXPECT_EQ(key.closed, 0);
  // One device object exists and has no calls yet.
  EXPECT_THAT(fido_double().device_calls, ElementsAre(IsEmpty()));
  copy.reset();
  EXPECT_EQ(key.closed, 1);
  EXPECT_THAT(fido_double().device_calls[0], ElementsAre("close", "free"));
}

// --- the FIDO2 PIN -----------------------------------------------------------

struct has_pin_case {
  const char* name;
  std::optional<std::string> pin;
  bool has_pin;
};

void PrintTo(const has_pin_case& c, std::ostream* os) {
  *os << c.name;
}

class Fido2HasPin : public Fido2Layer,
                    public testing::WithParamInterface<has_pin_case> {};

TEST_P(Fido2HasPin, TellsWhetherTheKeyHasAPin) {
  const auto& c = GetParam();
  // Braced settings set only pin, so the key opens and is not blocked.
  auto& key = attach("/dev/hidraw0", {c.pin});
  auto has_pin = fido_has_pin();
  ASSERT_TRUE(has_pin) << print_error(has_pin.error());
  EXPECT_EQ(*has_pin, c.has_pin);
  // Asking whether a PIN is set opens the key once, and TearDown checks that it was closed again.
  EXPECT_EQ(key.opened, 1);
}

INSTANTIATE_TEST_SUITE_P(
  Cases, Fido2HasPin,
  testing::Values(has_pin_case{"PinSet", std::string{"1234"}, true},
                  has_pin_case{"NoPin", std::nullopt, false}),
  [](const auto& info) { return std::string{info.param.name}; });

struct verify_case {
  const char* name;
  fake_ctap2_device::settings key;
  std::string_view entered;
  // true or false for a completed check; empty when the pin_blocked error is expected.
  std::optional<bool> result;
  // Lines expected after the path line that every case logs.
  std::vector<log_line> extra_log;
};

void PrintTo(const verify_case& c, std::ostream* os) {
  *os << c.name;
}

class Fido2VerifyPin : public Fido2Layer,
                       public testing::WithParamInterface<verify_case> {};

TEST_P(Fido2VerifyPin, ChecksThePinWithTheKey) {
  const auto& c = GetParam();
  auto& key = attach("/dev/hidraw0", c.key);

  auto verified = fido_verify_pin(c.entered);
  if (c.result) {
    ASSERT_TRUE(verified) << print_error(verified.error());
    EXPECT_EQ(*verified, *c.result);
  } else {
    ASSERT_FALSE(verified);
    EXPECT_TRUE(verified.error() == fido_error::pin_blocked);
    EXPECT_EQ(print_error(verified.error()),
              "Wrong PIN too many times. Replug the device please.");
  }
  // The key hands out metadata only on success; an empty result compares unequal to true, so a
  // blocked key expects 0.
  EXPECT_EQ(key.metadata_given, c.result == true ? 1 : 0);
  // One metadata object is created per verification in every case, including a key without a PIN
  // and a blocked key.
  EXPECT_EQ(fido_double().metadata_created, 1u);
  std::vector<log_line> expected_log{path_line("/dev/hidraw0")};
  expected_log.insert(expected_log.end(), c.extra_log.begin(), c.extra_log.end());
  EXPECT_THAT(log.lines(), ElementsAreArray(expected_log));
}

INSTANTIATE_TEST_SUITE_P(
  Cases, Fido2VerifyPin,
  testing::Values(
    verify_case{"RightPin", {std::string{"1234"}}, "1234", true, {}},
    verify_case{"WrongPin", {std::string{"1234"}}, "4321", false, {}},
    // Only the viewed characters are the PIN, whatever follows them.
    verify_case{"PinIsOnlyTheViewedCharacters",
                {std::string{"1234"}},
                std::string_view{"12345678", 4},
                true,
                {}},
    verify_case{"KeyWithoutPin", {std::nullopt}, "1234", false, {}},
    verify_case{"PinAuthBlocked",
                {std::string{"1234"}, true},
                "1234",
                std::nullopt,
                {{err, "wrong_pin_too_many_times"}}}),
  [](const auto& info) { return std::string{info.param.name}; });

// Without a metadata object, verification ends in a general error after the key has been opened
// once and only the path was logged.
TEST_F(Fido2Layer, VerifyPinFailsWhenNoMetadataObjectCanBeMade) {
  auto& key = attach("/dev/hidraw0", {std::string{"1234"}});
  fido_double().metadata_new_fails = true;

  auto verified = fido_verify_pin("1234");
  ASSERT_FALSE(verified);
  EXPECT_EQ(print_error(verified.error()), "Error(\"Failed to verify PIN\")");
  EXPECT_THAT(log.lines(), ElementsAre(path_line("/dev/hidraw0")));
  EXPECT_EQ(key.opened, 1);
}

} // namespace
