/*
 * Each request blocks the calling thread through one scoped actor until the reply or an error
 * arrives, with no timeout, and counts as success only for a non-empty answer. get_otp_viewed asks
 * through request_view instead. by_name maps the benchmarks' request names onto these methods; its
 * functions capture `this`, so they must not outlive the object.
 */
#include "bench/support/key_requests.hpp"

#include <ctime>

#include "bench/support/bench_key.hpp"
#include "common/request_view.hpp"

namespace {

// Seconds since the epoch, sent as the time the code is asked for.
uint64_t now() {
  return static_cast<uint64_t>(std::time(nullptr));
}

} // namespace

KeyRequests::KeyRequests(caf::actor_system& sys, caf::actor front,
                         fido_otp_actor key)
  : sys_(sys), self_(sys), front_(std::move(front)), key_(std::move(key)) {
  // nop
}

bool KeyRequests::get_key_actor() {
  bool ok = false;
  self_->request(front_, caf::infinite, get_atom::value, actor_fido_otp::value)
    .receive([&](caf::actor&) { ok = true; }, [&](caf::error&) {});
  return ok;
}

bool KeyRequests::get_info() {
  bool ok = false;
  self_->request(key_, caf::infinite, get_atom::value, info_atom::value)
    .receive([&](OtpTokenInfoList& list) { ok = !list.empty(); },
             [&](caf::error&) {});
  return ok;
}

bool KeyRequests::get_otp() {
  bool ok = false;
  self_->request(key_, caf::infinite, get_atom::value, otp_atom::value,
                 bench_record_name, now(), bench_pin, false)
    .receive([&](std::string& code) { ok = !code.empty(); },
             [&](caf::error&) {});
  return ok;
}

bool KeyRequests::get_otp_viewed() {
  request_view<fido_otp_actor> call{sys_, key_};
  auto code = call(get_atom::value, otp_atom::value, bench_record_name, now(),
                   bench_pin, false);
  return code && !code->empty();
}

std::function<bool()> KeyRequests::by_name(const std::string& name) {
  if (name == "get-key-actor")
    return [this] { return get_key_actor(); };
  if (name == "get-info")
    return [this] { return get_info(); };
  if (name == "get-otp")
    return [this] { return get_otp(); };
  if (name == "get-otp-viewed")
    return [this] { return get_otp_viewed(); };
  return {};
}
