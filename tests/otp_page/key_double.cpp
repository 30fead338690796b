/*
 * A scripted key actor for page tests. A detached actor answers each key message from a shared
 * state under one mutex and records each request's name and the arguments of each get-otp. Tests
 * set the answers with answer() and read the log with requests(). They can also hold get-otp
 * replies: hold_codes() makes the handler wait, wait_held() waits until a request is there, and
 * release_codes() lets it reply. The destructor releases any held request before it sends the
 * exit.
 */
#include "tests/otp_page/key_double.hpp"

#include <algorithm>

#include <caf/exit_reason.hpp>
#include <caf/send.hpp>
#include <caf/spawn_options.hpp>
#include <caf/typed_event_based_actor.hpp>

struct key_double::state {
  mutable std::mutex mtx;
  std::condition_variable cv;
  key_answers answers;
  std::vector<std::string> requests;
  std::vector<otp_request> otp_requests;
  bool hold = false;
  // holding is true from the moment a get-otp is logged until it replies, whether or not hold is
  // set.
  bool holding = false;

  // Under the lock, logs the request name and returns a copy of the answer the member pointer
  // selects, for example &key_answers::has_access.
  template <class T>
  caf::expected<T> reply(const char* request,
                         caf::expected<T> key_answers::*answer) {
    std::lock_guard<std::mutex> guard{mtx};
    requests.emplace_back(request);
    return answers.*answer;
  }
};

namespace {

// A configured error goes back to the requester as an error reply, and a value goes back as the
// result.
template <class T>
caf::result<T> to_result(caf::expected<T> x) {
  if (x)
    return std::move(*x);
  return std::move(x.error());
}

fido_otp_actor::behavior_type
key_behavior(fido_otp_actor::pointer, std::shared_ptr<key_double::state> st) {
  return {
    [st](get_atom, info_atom) -> caf::result<OtpTokenInfoList> {
      return to_result(st->reply("get-info", &key_answers::token_list));
    },
    [st](get_atom, otp_atom, const std::string& name, uint64_t time,
         const std::string& pin, bool hw_access) -> caf::result<std::string> {
      // Waiting here blocks only this actor, because it is spawned detached on its own thread.
      std::unique_lock<std::mutex> guard{st->mtx};
      st->requests.emplace_back("get-otp");
      st->otp_requests.push_back({name, time, pin, hw_access});
      st->holding = true;
      // Wakes wait_held, and the wait below then keeps holding true for as long as hold is set.
      st->cv.notify_all();
      st->cv.wait(guard, [&] { return !st->hold; });
      st->holding = false;
      // The code is copied while the lock is held, so an answer() call made during the reply
      // cannot change it.
      auto code = st->answers.code;
      guard.unlock();
      return to_result(std::move(code));
    },
    [st](has_atom, access_atom) -> caf::result<bool> {
      return to_result(st->reply("has-access", &key_answers::has_access));
    },
    [st](verify_atom, access_atom, const std::string&) -> caf::result<bool> {
      return to_result(st->reply("verify-access", &key_answers::verify));
    },
    // Neither the page nor its ticker changes the access code or checks a
    // candidate code.
    [](change_atom, access_atom, const std::string&,
       const std::string&) -> caf::result<void> {
      // The same error reply answers both messages that have no scripted answer.
      return caf::make_error(caf::sec::unexpected_message);
    },
    [st](check_atom, pin_atom, expire_atom) -> caf::result<bool> {
      return to_result(st->reply("check-expire", &key_answers::expired));
    },
    [st](check_atom, hwaccess_atom) -> caf::result<bool> {
      return to_result(st->reply("check-hwaccess", &key_answers::hwaccess));
    },
    [st](check_atom, pin_atom, policy_atom) -> caf::result<bool> {
      return to_result(st->reply("check-policy", &key_answers::policy));
    },
    [](check_atom, compliant_atom, policy_atom,
       const std::string&) -> caf::result<PinPolicyResult> {
      return caf::make_error(caf::sec::unexpected_message);
    },
  };
}

} // namespace

key_double::key_double(caf::actor_system& sys)
  : state_(std::make_shared<state>()),
    actor_(sys.spawn<caf::detached>(key_behavior, state_)) {
  // nop
}

key_double::~key_double() {
  // Releasing first lets a held get-otp return, so the actor can go on to the exit message.
  release_codes();
  caf::anon_send_exit(actor_, caf::exit_reason::user_shutdown);
}

void key_double::answer(const std::function<void(key_answers&)>& change) {
  std::lock_guard<std::mutex> guard{state_->mtx};
  // change runs while the lock is held, so it must not call back into this object's locking
  // methods.
  change(state_->answers);
}

std::vector<std::string> key_double::requests() const {
  std::lock_guard<std::mutex> guard{state_->mtx};
  return state_->requests;
}

std::vector<std::string> key_double::access_requests() const {
  auto result = requests();
  // Drops get-info, get-otp and check-hwaccess and keeps the access checks in the order they
  // arrived.
  result.erase(std::remove_if(result.begin(), result.end(),
                              [](const std::string& x) {
                                return x == "get-info" || x == "get-otp"
                                       || x == "check-hwaccess";
                              }),
               result.end());
  return result;
}

std::vector<otp_request> key_double::otp_requests() const {
  std::lock_guard<std::mutex> guard{state_->mtx};
  return state_->otp_requests;
}

void key_double::hold_codes() {
  std::lock_guard<std::mutex> guard{state_->mtx};
  state_->hold = true;
}

void key_double::release_codes() {
  std::lock_guard<std::mutex> guard{state_->mtx};
  state_->hold = false;
  state_->cv.notify_all();
}

bool key_double::wait_held(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard{state_->mtx};
  // Returns false if no get-otp reached the handler within limit, and true as soon as one has been
  // logged and has not yet replied.
  return state_->cv.wait_for(guard, limit, [&] { return state_->holding; });
}
