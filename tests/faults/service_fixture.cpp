/*
 * Turns replies into the text tests compare, builds and compares policy records, and drives the
 * service under test. SetUp puts a software-mode key with no code, and a test may put another key
 * before start_service. start_service launches the service over that key's environment, waits
 * until its port answers and it reports running, then fetches the key actor through the front.
 * call, reached and service_pid need the service, front and key_actor that start_service sets, and
 * qvkey runs the key's tool on the same key environment.
 */
#include "tests/faults/service_fixture.hpp"

#include <algorithm>
#include <ctime>

#include <caf/io/middleman.hpp>
#include <caf/scoped_actor.hpp>

#include "common/errors.hpp"
#include "platform/qv_manager/access_code.hpp"
#include "service/key/access_digest.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/occurrences.hpp"
#include "tests/support/test_actor_system.hpp"

using namespace std::chrono_literals;

namespace {

// Gives either the reply formatted by `text` or the error as print_error words it, so a test
// checks success and failure with one string comparison.
template <class T, class F>
std::string shown_with(const caf::expected<T>& x, F text) {
  return x ? text(*x) : print_error(x.error());
}

} // namespace

std::string shown(const caf::expected<OtpTokenInfoList>& x) {
  return shown_with(x, [](const OtpTokenInfoList& list) {
    std::string text;
    // Joins records with single spaces and no trailing one: records a/30 and b/60 give "a/30
    // b/60", and an empty list gives "".
    for (const auto& info : list)
      text += (text.empty() ? "" : " ") + info.name + "/"
              + std::to_string(info.period);
    return text;
  });
}

std::string shown(const caf::expected<std::string>& x) {
  return shown_with(x, [](const std::string& s) { return s; });
}

std::string shown(const caf::expected<bool>& x) {
  return shown_with(x, [](bool b) { return b ? "true" : "false"; });
}

std::string shown(const caf::expected<PinPolicyResult>& x) {
  return shown_with(x, [](const PinPolicyResult& r) {
    // A failed check shows its reason in place of "compliant".
    return r.is_compliant ? std::string{"compliant"} : r.reason;
  });
}

std::string shown(const caf::expected<caf::unit_t>& x) {
  return x ? "done" : print_error(x.error());
}

PinPolicy stored_policy(bool hardware, const std::string& code) {
  PinPolicy policy = open_policy();
  // The code counts as set one day (86400 s) before now.
  policy.set_time = std::time(nullptr) - 86400;
  // Only software mode with a non-empty code stores a digest; in hardware mode put_key gives the
  // code to the key itself.
  if (!hardware && !code.empty())
    policy.access_digest = access_digest(code);
  return policy;
}

bool same_record(const PinPolicy& x, const PinPolicy& y) {
  // Records are compared by their serialized bytes, so every field takes part.
  return pin_policy_to_bytes(x) == pin_policy_to_bytes(y);
}

bool is_rewritten(const PinPolicy& after, const PinPolicy& before,
                  bool hardware, const std::string& code, int64_t from,
                  int64_t to) {
  PinPolicy expected = before;
  if (!hardware)
    expected.access_digest = access_digest(code);
  // set_time is copied from `after` so the byte comparison ignores it, and the range check then
  // bounds it to [from, to].
  expected.set_time = after.set_time;
  return same_record(after, expected) && after.set_time >= from
         && after.set_time <= to;
}

void ServiceFixture::SetUp() {
  test_actor_system();
  put_key(false, "");
}

void ServiceFixture::put_key(bool hardware, const std::string& code) {
  auto state = SimulatedKey::with_records({{"a", 30}, {"b", 60}});
  state.hardware_mode = hardware;
  if (hardware && !code.empty())
    state.access_code = qvsim::make_access_code(code);
  key.put(state);
  key.put_policy(stored_policy(hardware, code));
}

void ServiceFixture::start_service() {
  service = std::make_unique<VelkarisUnderTest>(
    std::vector<std::string>{key.environment()});
  service->start(VelkarisUnderTest::Mode::service);
  // Retries every 50 ms for up to 10 s, because the service's port may not be open yet; the same
  // deadline also bounds the wait for the running state.
  caf::expected<caf::actor> published = caf::sec::cannot_connect_to_node;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    published = test_actor_system().middleman().remote_actor(service_host,
                                                             service_port);
    if (!published)
      std::this_thread::sleep_for(50ms);
  } while (!published && std::chrono::steady_clock::now() < deadline);
  ASSERT_TRUE(published) << print_error(published.error())
                         << service->output();
  front = *published;
  // The port opens a moment before the service reports itself running.
  while (service_pid() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(service_pid(), 0) << service->query().text << service->output();
  caf::scoped_actor self{test_actor_system()};
  // Asks the front for the key actor with no time limit; an error fails the test.
  self->request(front, caf::infinite, get_atom::value, actor_fido_otp::value)
    .receive(
      [&](caf::actor& k) { key_actor = caf::actor_cast<fido_otp_actor>(k); },
      [&](caf::error& err) { FAIL() << print_error(err); });
}

request_view<fido_otp_actor> ServiceFixture::call() {
  return request_view<fido_otp_actor>{test_actor_system(), key_actor};
}

int ServiceFixture::qvkey(const std::vector<std::string>& args) {
  std::vector<std::string> argv{QVKEY_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  // Only the exit code is returned, and the tool gets at most 10 s.
  return run_to_end({argv, {key.environment()}}, {}, 10s).exit_code;
}

void ServiceFixture::touch_waits() {
  ASSERT_EQ(qvkey({"touch-mode", "wait", "--timeout", "60000"}), 0);
}

bool ServiceFixture::reached(const std::string& text, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Polls the output every 20 ms and returns false once 10 s have passed.
  while (occurrences(service->output(), text) < count) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(300ms);
  return true;
}

pid_t ServiceFixture::service_pid() {
  const ServiceQuery status = service->query();
  return status.state == 4 ? status.pid : 0; // 4: running
}
