// The simulated key's state file made unreadable while the service runs:
// every call of the vendor library fails, the requests answer their errors,
// the file is left as it was, and the service serves again once the file
// is whole.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/faults/service_fixture.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out{path, std::ios::binary | std::ios::trunc};
  out << text;
}

// The records' secret as the state file keeps it. No part of it may reach
// the service's output.
constexpr const char* secret_hex = "3132333435363738393031323334353637383930";

// Ways to spoil the file. A mode of 000 would not do: the tests run as
// root, which reads it all the same.
struct Spoiling {
  const char* name;
  // Spoils the file at `path` whose text is `whole`.
  void (*spoil)(const fs::path& path, const std::string& whole);
  // What the library says on standard error, which the service's output
  // shows.
  const char* reason;
};

void PrintTo(const Spoiling& s, std::ostream* os) {
  *os << s.name;
}

const Spoiling spoilings[] = {
  {"cut_short",
   [](const fs::path& path, const std::string& whole) {
     write_file(path, whole.substr(0, whole.size() / 2));
   },
   "is not a valid key state"},
  {"cut_in_a_secret",
   [](const fs::path& path, const std::string& whole) {
     const auto secret = whole.find(secret_hex);
     write_file(path, whole.substr(0, secret + 10));
   },
   "is not a valid key state"},
  {"not_json",
   [](const fs::path& path, const std::string&) {
     write_file(path, "plugged: yes\n");
   },
   "is not a valid key state"},
  {"directory",
   [](const fs::path& path, const std::string&) {
     fs::remove(path);
     fs::create_directory(path);
   },
   "is not a regular file"},
};

class KeyStateUnreadable : public ServiceFixture,
                           public testing::WithParamInterface<Spoiling> {};

TEST_P(KeyStateUnreadable, RequestsFailAndTheServiceServesOnceItIsWhole) {
  put_key(false, "2580");
  start_service();
  const pid_t pid = service_pid();
  const fs::path path = key.path();
  const std::string whole = read_file(path);
  GetParam().spoil(path, whole);
  const bool directory = fs::is_directory(path);
  const std::string spoilt = directory ? std::string{} : read_file(path);

  auto view = call();
  const std::string pin = "2580";
  // Every call answers that the state cannot be read; the mode probe then
  // takes the key for one in hardware mode. No code is given: the device
  // check comes first.
  EXPECT_EQ(shown(view(get_atom::value, info_atom::value)),
            "No device detected.");
  EXPECT_EQ(shown(view(get_atom::value, otp_atom::value, std::string{"a"},
                       uint64_t{59}, pin, false)),
            "No device detected.");
  EXPECT_EQ(shown(view(has_atom::value, access_atom::value)),
            "Error(\"Failed to check if OTP is protected by PIN.\")");
  EXPECT_EQ(shown(view(verify_atom::value, access_atom::value, pin)),
            "Error(\"Failed to verify PIN.\")");
  EXPECT_EQ(shown(view(check_atom::value, pin_atom::value, expire_atom::value)),
            "Error(\"Failed to read PIN policy.\")");
  EXPECT_EQ(shown(view(check_atom::value, hwaccess_atom::value)), "true");
  EXPECT_EQ(shown(view(check_atom::value, pin_atom::value, policy_atom::value)),
            "false");
  EXPECT_EQ(shown(view(check_atom::value, compliant_atom::value,
                       policy_atom::value, std::string{"7391"})),
            "Error(\"Failed to read PIN policy.\")");
  EXPECT_EQ(shown(view(change_atom::value, access_atom::value,
                       std::string{"7391"}, pin)),
            "Error(\"Failed to read PIN policy.\")");
  const std::string output = service->output();
  EXPECT_NE(output.find(GetParam().reason), std::string::npos) << output;
  EXPECT_EQ(output.find(std::string{secret_hex}.substr(0, 8)),
            std::string::npos)
    << output;

  // Nothing was written over the spoilt file.
  ASSERT_EQ(fs::is_directory(path), directory);
  if (directory)
    fs::remove(path);
  else
    EXPECT_EQ(read_file(path), spoilt);
  write_file(path, whole);
  EXPECT_EQ(shown(view(get_atom::value, info_atom::value)), "a/30 b/60");
  EXPECT_EQ(shown(view(get_atom::value, otp_atom::value, std::string{"a"},
                       uint64_t{59}, pin, false)),
            code_at_59);
  EXPECT_EQ(shown(view(verify_atom::value, access_atom::value, pin)), "true");
  EXPECT_EQ(service_pid(), pid);
}

INSTANTIATE_TEST_SUITE_P(Ways, KeyStateUnreadable,
                         testing::ValuesIn(spoilings),
                         [](const auto& info) { return info.param.name; });

} // namespace
