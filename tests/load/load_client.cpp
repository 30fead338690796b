// load_client SECONDS MAX_REQUESTS PIN: one client process of the load
// test. It connects to the service on 127.0.0.1:12900, prints "connected",
// then keeps a few requests of the mix (request_mix.hpp) under way at a
// time until SECONDS have passed or MAX_REQUESTS are sent, and waits for
// the last replies. Every reply must come for the request that is due next,
// in the order sent, and be the reply planned for it.
//
// Prints "warmed up" once a fifth of MAX_REQUESTS are answered, and at the
// end "sent N answered M seconds S" and then "ok" (exit 0) or the first
// fault (exit 1). Exit 2: the service cannot be reached or the arguments
// are wrong.

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include <caf/actor_system.hpp>
#include <caf/io/middleman.hpp>
#include <caf/scoped_actor.hpp>
#include <caf/event_based_actor.hpp>
#include <caf/stateful_actor.hpp>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "tests/load/request_mix.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

/// Requests under way at once.
constexpr uint64_t window = 4;

struct Outcome {
  uint64_t sent = 0;
  uint64_t answered = 0;
  std::string fault;
};

struct ClientState {
  fido_otp_actor key;
  clock_type::time_point end;
  uint64_t max_requests = 0;
  std::string pin;
  Outcome outcome;
  std::shared_ptr<std::promise<Outcome>> done;
};

using Client = caf::stateful_actor<ClientState>;

void send_next(Client* self);

void finish(Client* self) {
  self->state.done->set_value(self->state.outcome);
  self->quit();
}

void take_reply(Client* self, uint64_t seq, const std::string& reply) {
  auto& out = self->state.outcome;
  if (out.fault.empty()) {
    if (seq != out.answered)
      out.fault = "the reply to request " + std::to_string(seq)
                  + " came when request " + std::to_string(out.answered)
                  + " was due";
    else if (reply != planned_request(seq).reply)
      out.fault = "request " + std::to_string(seq) + " was answered '" + reply
                  + "'";
  }
  ++out.answered;
  if (out.answered == self->state.max_requests / 5)
    std::cout << "warmed up" << std::endl;
  const bool more = out.fault.empty() && out.sent < self->state.max_requests
                    && clock_type::now() < self->state.end;
  if (more)
    send_next(self);
  else if (out.answered == out.sent)
    finish(self);
}

void send_next(Client* self) {
  const uint64_t seq = self->state.outcome.sent++;
  const PlannedRequest next = planned_request(seq);
  const auto& key = self->state.key;
  auto failed = [=](caf::error& err) {
    take_reply(self, seq, print_error(err));
  };
  auto flag = [=](bool b) { take_reply(self, seq, b ? "true" : "false"); };
  switch (next.kind) {
    case RequestKind::get_info:
      self->request(key, caf::infinite, get_atom::value, info_atom::value)
        .then(
          [=](const OtpTokenInfoList& list) {
            std::string text;
            for (const auto& info : list)
              text += (text.empty() ? "" : " ") + info.name + "/"
                      + std::to_string(info.period);
            take_reply(self, seq, text);
          },
          failed);
      break;
    case RequestKind::get_otp:
      self->request(key, caf::infinite, get_atom::value, otp_atom::value,
                    std::string{"a"}, next.time, self->state.pin, false)
        .then([=](const std::string& code) { take_reply(self, seq, code); },
              failed);
      break;
    case RequestKind::has_access:
      self->request(key, caf::infinite, has_atom::value, access_atom::value)
        .then(flag, failed);
      break;
    case RequestKind::check_policy:
      self->request(key, caf::infinite, check_atom::value, pin_atom::value,
                    policy_atom::value)
        .then(flag, failed);
      break;
  }
}

caf::behavior client(Client* self, fido_otp_actor key, double seconds,
                     uint64_t max_requests, std::string pin,
                     std::shared_ptr<std::promise<Outcome>> done) {
  auto& st = self->state;
  st.key = key;
  st.end = clock_type::now()
           + std::chrono::duration_cast<clock_type::duration>(
             std::chrono::duration<double>(seconds));
  st.max_requests = max_requests;
  st.pin = std::move(pin);
  st.done = std::move(done);
  self->set_down_handler([=](caf::down_msg&) {
    self->state.outcome.fault = "the service was lost";
    finish(self);
  });
  self->monitor(key);
  for (uint64_t i = 0; i < window && i < max_requests; ++i)
    send_next(self);
  return {};
}

// The front actor, once the service has published it (at most 10 s).
caf::expected<caf::actor> connect(caf::actor_system& system) {
  const auto deadline = clock_type::now() + std::chrono::seconds(10);
  for (;;) {
    auto front = system.middleman().remote_actor(service_host, service_port);
    if (front || clock_type::now() > deadline)
      return front;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: load_client SECONDS MAX_REQUESTS PIN\n";
    return 2;
  }
  const double seconds = std::strtod(argv[1], nullptr);
  const uint64_t max_requests = std::strtoull(argv[2], nullptr, 10);
  register_fido_types(common_config);
  // Twenty of these share the machine with the service: two scheduler
  // threads each are plenty for a few requests under way.
  common_config.set("scheduler.max-threads", 2);
  caf::actor_system system{common_config};
  auto front = connect(system);
  if (!front) {
    std::cout << print_error(front.error()) << std::endl;
    return 2;
  }
  fido_otp_actor key;
  {
    caf::scoped_actor self{system};
    self->request(*front, caf::infinite, get_atom::value, actor_fido_otp::value)
      .receive([&](caf::actor& k) { key = caf::actor_cast<fido_otp_actor>(k); },
               [&](caf::error& err) {
                 std::cout << print_error(err) << std::endl;
               });
  }
  if (!key)
    return 2;
  std::cout << "connected" << std::endl;
  const auto start = clock_type::now();
  auto done = std::make_shared<std::promise<Outcome>>();
  auto finished = done->get_future();
  system.spawn(client, key, seconds, max_requests, std::string{argv[3]}, done);
  const Outcome outcome = finished.get();
  const std::chrono::duration<double> took = clock_type::now() - start;
  std::cout << "sent " << outcome.sent << " answered " << outcome.answered
            << " seconds " << took.count() << std::endl;
  std::cout << (outcome.fault.empty() ? "ok" : outcome.fault) << std::endl;
  return outcome.fault.empty() ? 0 : 1;
}
