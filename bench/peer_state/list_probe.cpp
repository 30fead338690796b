#include "bench/peer_state/list_probe.hpp"

#include <chrono>

#include <caf/scoped_actor.hpp>

ListProbe::ListProbe(caf::actor_system& sys, fido_otp_actor key) {
  thread_ = std::thread{[this, &sys, key] {
    caf::scoped_actor self{sys};
    while (!stop_ && failure_.empty()) {
      const auto began = std::chrono::steady_clock::now();
      bool listed = false;
      self->request(key, std::chrono::seconds(30), get_atom::value, info_atom::value)
        .receive([&](const OtpTokenInfoList&) { listed = true; },
                 [&](caf::error& err) { failure_ = caf::to_string(err); });
      const auto took = std::chrono::steady_clock::now() - began;
      if (listed && std::chrono::duration<double>(took).count() > longest_)
        longest_ = std::chrono::duration<double>(took).count();
      auto next = began + std::chrono::seconds(1);
      while (!stop_ && std::chrono::steady_clock::now() < next)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }};
}

ListProbe::~ListProbe() {
  stop();
}

double ListProbe::stop() {
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  return failure_.empty() ? longest_ : -1;
}
