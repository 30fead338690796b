#pragma once

// A fake key server in a process of its own, and its key actor as a client
// gets it: through the front actor, across a real connection.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <caf/all.hpp>
#include <caf/io/all.hpp>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/fido_otp_actor.hpp"
#include "tests/support/child_process.hpp"

/// Starts FAKE_KEY_SERVER in `server` and returns its key actor, or why
/// there is none.
inline caf::expected<fido_otp_actor>
connect_fake_key_server(std::unique_ptr<ChildProcess>& server) {
  using namespace std::chrono_literals;
  server = std::make_unique<ChildProcess>(std::vector<std::string>{FAKE_KEY_SERVER});
  auto port = server->read_line(10s);
  if (!port)
    return make_general_error("the server named no port: " + server->output());
  auto front = common_actor_system->middleman().remote_actor(
    service_host, static_cast<uint16_t>(std::stoi(*port)));
  if (!front)
    return front.error();
  caf::expected<fido_otp_actor> key = caf::sec::bad_function_call;
  caf::scoped_actor self{*common_actor_system};
  self->request(*front, caf::infinite, get_atom::value, actor_fido_otp::value)
    .receive([&](caf::actor& k) { key = caf::actor_cast<fido_otp_actor>(k); },
             [&](caf::error& err) { key = std::move(err); });
  return key;
}
