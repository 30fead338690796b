/*
 * Carries the helpers of the end-to-end fixture. They provision the simulated key through the
 * admin tool, start the service and the desktop program, and drive the window through the virtual
 * screen with clicks, typing and the clipboard. Several checks poll until `bound`, through
 * eventually or their own deadlines, because the window updates asynchronously. Every helper that
 * touches the window needs start_program to have run, since each one dereferences program.
 */
#include "tests/e2e/e2e_fixture.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gmock/gmock.h>

#include "tests/e2e/key_admin.hpp"
#include "tests/e2e/window_layout.hpp"
#include "tests/support/service_port.hpp"

using namespace std::chrono_literals;

namespace {

/// The demo key's PIN policy, which a software-mode key also keeps the
/// PIN's digest in.
const std::vector<std::string> demo_policy_rules{
  "--min-length", "6", "--min-digits", "1", "--min-lower", "1", "--min-upper", "1",
  "--max-seq", "3", "--max-repeat", "2", "--expire-days", "90"};

} // namespace

std::string mode_name(const ::testing::TestParamInfo<KeyMode>& info) {
  return info.param == KeyMode::hardware ? "HardwareMode" : "SoftwareMode";
}

void PrintTo(KeyMode mode, std::ostream* out) {
  *out << (mode == KeyMode::hardware ? "hardware mode" : "software mode");
}

void EndToEnd::TearDown() {
  screenshot("end");
}

void EndToEnd::provision_demo_key() {
  if (hardware())
    qvkey({"demo", "--hw"});
  else
    qvkey({"demo"});
}

// A hardware key gets the PIN set directly. A software key instead gets a fresh policy that holds
// the demo rules plus the PIN.
void EndToEnd::provision_key_with_pin(const std::string& pin) {
  provision_demo_key();
  if (hardware()) {
    qvkey({"access", "set", pin});
    return;
  }
  std::vector<std::string> args{"policy", "init"};
  args.insert(args.end(), demo_policy_rules.begin(), demo_policy_rules.end());
  args.insert(args.end(), {"--code", pin});
  qvkey(args);
}

std::string EndToEnd::stored_pin() {
  if (hardware()) {
    const auto code = key.get().access_code;
    return code ? code->hash : std::string{};
  }
  const auto digest = key.policy().access_digest;
  // A digest made only of zero bytes is reported as no PIN, that is, as an empty string.
  if (std::all_of(digest.begin(), digest.end(), [](uint8_t byte) { return byte == 0; }))
    return {};
  return hex_text(std::string(digest.begin(), digest.end()));
}

void EndToEnd::start_service() {
  // Another program on the port would answer in place of this service.
  if (service_port_open())
    throw std::runtime_error("127.0.0.1:12900 is in use by another program");
  // The service receives the simulated key's environment entry so that it talks to this test's
  // key.
  service = std::make_unique<VelkarisUnderTest>(std::vector<std::string>{key.environment()});
  service->start(VelkarisUnderTest::Mode::service);
  if (!eventually(service_port_open))
    throw std::runtime_error("velkaris does not serve: " + service->output());
}

DesktopProgram& EndToEnd::start_program(std::vector<std::string> env) {
  // Resetting first ends the running program before the new one starts, so two windows never exist
  // at once; assigning alone would build the new one first.
  program.reset();
  program = std::make_unique<DesktopProgram>(screen, std::move(env));
  return *program;
}

void EndToEnd::screenshot(const std::string& moment) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string{test->name()} + "-" + moment;
  // Parameterized test names contain '/', which would otherwise create extra directories; for
  // example, "Suite/Test/SoftwareMode" becomes "Suite-Test-SoftwareMode".
  std::replace(name.begin(), name.end(), '/', '-');
  std::string suite = test->test_suite_name();
  std::replace(suite.begin(), suite.end(), '/', '-');
  screen.save_screenshot(std::filesystem::path{E2E_ARTIFACTS_DIR} / suite / (name + ".png"));
}

void EndToEnd::choose_menu_item(int item) {
  screen.click(program->window(), window_layout::token_menu());
  // For item 2 the keys are Down, Down, Return.
  std::vector<std::string> keys(static_cast<size_t>(item), "Down");
  keys.push_back("Return");
  screen.press(keys);
}

void EndToEnd::leave_room_in_time_step(std::chrono::seconds needed,
                                       std::chrono::seconds period) {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
  // For example, with a 30 s period and a time 25 s into the current step, left is 5 s; if needed
  // is 8 s, the test sleeps 5.2 s so that it resumes just after the next step begins.
  const auto left = period - now % period;
  if (left < needed)
    std::this_thread::sleep_for(left + milliseconds{200});
}

void EndToEnd::choose_record(const std::string& name) {
  // The open list finds an entry by the first letters typed.
  screen.click(program->window(), window_layout::record_selector());
  screen.type(name);
  screen.press({"Return"});
}

std::string EndToEnd::copy_code() {
  // A click may also miss while the window changes its size.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    screen.clear_clipboard();
    screen.click(program->window(), window_layout::copy_button(screen.size(program->window())));
    const auto copy_deadline = std::chrono::steady_clock::now() + 1s;
    std::optional<std::string> copied;
    // After each click the clipboard is polled every 50 ms for up to 1 s. An empty or missing copy
    // leads to another click 200 ms later, until the deadline.
    while (!(copied = screen.clipboard()) && std::chrono::steady_clock::now() < copy_deadline)
      std::this_thread::sleep_for(50ms);
    if (copied && !copied->empty())
      return *copied;
    std::this_thread::sleep_for(200ms);
  }
  return {};
}

void EndToEnd::expect_code_of(const std::string& name) {
  const auto records = key.get().otp_records;
  const auto record = std::find_if(records.begin(), records.end(),
                                   [&](const qvsim::KeyRecord& r) { return r.name == name; });
  ASSERT_NE(record, records.end()) << "no record " << name;
  // The page may still show the code of the record chosen before, for a
  // moment: the code must become the record's within the bound.
  std::string code;
  std::vector<std::string> expected;
  // The expected codes are computed after each copy and include the previous step's code, so a
  // step boundary between the copy and the calculation still matches. The result of eventually is
  // ignored; the check below reports the last attempt.
  eventually([&] {
    code = copy_code();
    expected = oathtool_codes(*record, std::time(nullptr));
    return std::find(expected.begin(), expected.end(), code) != expected.end();
  });
  EXPECT_THAT(expected, ::testing::Contains(code)) << "copied \"" << code << "\" for " << name
                                                   << "; TrivondM7 wrote:\n" << program->output();
}

void EndToEnd::fill_pin_page(const std::vector<std::string>& texts) {
  for (size_t row = 0; row < texts.size(); ++row) {
    screen.click(program->window(), window_layout::pin_field(static_cast<int>(row)));
    screen.press({"ctrl+a", "BackSpace"});
    screen.type(texts[row]);
  }
  screen.press({"Return"});
}

void EndToEnd::sign_in(const std::string& pin) {
  screen.press({"ctrl+a", "BackSpace"});
  screen.type(pin);
  screen.press({"Return"});
  ASSERT_TRUE(program->wait_for_line("PIN OK", bound)) << program->output();
}

// done is always called at least once. The loop returns false only after a failing call made past
// the deadline.
bool EndToEnd::eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool EndToEnd::shows_text(Area area) const {
  const std::string bytes = screen.pixels(program->window(), area);
  std::set<uint32_t> colours;
  // Pixels are read in 4-byte units, and any trailing bytes short of a full pixel are skipped. The
  // top byte of each pixel is masked off, so only the lower three bytes tell colours apart.
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, bytes.data() + at, 4);
    colours.insert(pixel & 0xffffff);
  }
  return colours.size() > 1;
}
