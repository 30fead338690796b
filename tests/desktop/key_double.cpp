#include "tests/desktop/key_double.hpp"

#include <mutex>
#include <set>
#include <utility>

#include <caf/actor_cast.hpp>
#include <caf/event_based_actor.hpp>
#include <caf/response_promise.hpp>
#include <caf/send.hpp>
#include <caf/typed_event_based_actor.hpp>

#include "common/config.hpp"
#include "tests/support/test_actor_system.hpp"

// Shared by the actor and the test thread; every access in this file locks mtx first.
struct KeyDouble::Control {
  mutable std::mutex mtx;
  KeyAnswers answers;
  // Kinds whose requests park instead of being answered; emptied by reset.
  std::set<KeyRequest> held_kinds;
  // Each parked request is answered with the Control it is handed; holding
  // a reference of its own would make a cycle that outlives the double.
  std::vector<std::function<void(Control&)>> waiting;
  // Every request in arrival order with its joined arguments, including held ones, since logging
  // happens before the hold check.
  std::vector<std::pair<KeyRequest, std::string>> log;
};

namespace {

// The key interface plus two messages of the test: (reset_atom) releases
// the waiting requests, (stop_atom) ends the actor.
using key_double_actor
  = fido_otp_actor::extend<caf::reacts_to<reset_atom>, caf::reacts_to<stop_atom>>;

using Control = KeyDouble::Control;

// Fulfils a parked promise with the value, or with the error when the answer is one.
template <class T>
void deliver(caf::response_promise& rp, caf::expected<T> x) {
  if (x)
    rp.deliver(std::move(*x));
  else
    rp.deliver(std::move(x.error()));
}

// A void answer has no value, so success is delivered as caf::unit.
void deliver(caf::response_promise& rp, caf::expected<void> x) {
  if (x)
    rp.deliver(caf::unit);
  else
    rp.deliver(std::move(x.error()));
}

// Turns an answer into an immediate result for a request that is not held.
template <class T>
caf::result<T> now(caf::expected<T> x) {
  if (x)
    return std::move(*x);
  return std::move(x.error());
}

caf::result<void> now(caf::expected<void> x) {
  return caf::result<void>{std::move(x)};
}

// Records the request, then answers it now or parks it until released.
template <class T>
caf::result<T> answer(key_double_actor::pointer self, const std::shared_ptr<Control>& c,
                      KeyRequest kind, std::string args,
                      std::function<caf::expected<T>(KeyAnswers&)> make) {
  // One lock covers both the log entry and the hold decision, so a concurrent hold() applies
  // either wholly before or wholly after this request.
  std::unique_lock<std::mutex> guard{c->mtx};
  c->log.emplace_back(kind, std::move(args));
  if (c->held_kinds.count(kind) > 0) {
    auto rp = self->make_response_promise();
    // The answer is made only when the closure runs, so a set() between hold and release changes
    // what the parked request receives.
    c->waiting.emplace_back([rp, make](Control& control) mutable {
      std::unique_lock<std::mutex> guard{control.mtx};
      auto x = make(control.answers);
      // The lock covers only reading the answers; the promise is delivered after it is released.
      guard.unlock();
      deliver(rp, std::move(x));
    });
    // Returning the promise tells CAF the reply comes later, when the closure delivers it.
    return rp;
  }
  return now(make(c->answers));
}

// Each handler maps one request of the key interface onto a KeyRequest kind, a logged argument
// string and a function that makes the answer.
key_double_actor::behavior_type key_double(key_double_actor::pointer self,
                                           std::shared_ptr<Control> c) {
  using pin_result = PinPolicyResult;
  return {
    [=](get_atom, info_atom) -> caf::result<OtpTokenInfoList> {
      return answer<OtpTokenInfoList>(self, c, KeyRequest::info, "",
                                      [](KeyAnswers& a) { return a.tokens; });
    },
    [=](get_atom, otp_atom, const std::string& name, uint64_t, const std::string& pin,
        bool hw) -> caf::result<std::string> {
      // Arguments are joined with '|', e.g. token Demo, empty PIN and hardware access give
      // "Demo||true"; the number argument is neither logged nor used.
      return answer<std::string>(self, c, KeyRequest::otp,
                                 name + "|" + pin + "|" + (hw ? "true" : "false"),
                                 [](KeyAnswers& a) { return a.otp; });
    },
    [=](has_atom, access_atom) -> caf::result<bool> {
      return answer<bool>(self, c, KeyRequest::has_access, "",
                          [](KeyAnswers& a) { return a.has_access; });
    },
    [=](verify_atom, access_atom, const std::string& code) -> caf::result<bool> {
      return answer<bool>(self, c, KeyRequest::verify, code,
                          [code](KeyAnswers& a) -> caf::expected<bool> {
                            // A set verify_error wins over the comparison; otherwise the code must
                            // equal pin exactly, so "1234 " with a trailing space is false against
                            // "1234".
                            if (a.verify_error)
                              return a.verify_error;
                            return code == a.pin;
                          });
    },
    [=](change_atom, access_atom, const std::string& new_code,
        const std::string& old_code) -> caf::result<void> {
      return answer<void>(self, c, KeyRequest::change, new_code + "|" + old_code,
                          [new_code](KeyAnswers& a) -> caf::expected<void> {
                            if (a.change_error)
                              return a.change_error;
                            // A successful change makes later has-access requests true and makes
                            // verify accept the new code.
                            a.has_access = true;
                            a.pin = new_code;
                            return caf::unit;
                          });
    },
    [=](check_atom, pin_atom, expire_atom) -> caf::result<bool> {
      return answer<bool>(self, c, KeyRequest::expire, "",
                          [](KeyAnswers& a) { return a.expired; });
    },
    [=](check_atom, hwaccess_atom) -> caf::result<bool> {
      return answer<bool>(self, c, KeyRequest::hwaccess, "",
                          [](KeyAnswers& a) { return a.hw_access; });
    },
    [=](check_atom, pin_atom, policy_atom) -> caf::result<bool> {
      return answer<bool>(self, c, KeyRequest::policy, "",
                          [](KeyAnswers& a) { return a.policy; });
    },
    [=](check_atom, compliant_atom, policy_atom,
        const std::string& code) -> caf::result<pin_result> {
      return answer<pin_result>(self, c, KeyRequest::compliant, code,
                                [](KeyAnswers& a) { return a.compliance; });
    },
    [=](reset_atom) {
      // The parked closures are taken out under the lock but run after it, because each closure
      // locks the same non-recursive mutex itself and would deadlock inside it.
      std::vector<std::function<void(Control&)>> waiting;
      {
        std::unique_lock<std::mutex> guard{c->mtx};
        waiting.swap(c->waiting);
        c->held_kinds.clear();
      }
      for (auto& f : waiting)
        f(*c);
    },
    [=](stop_atom) { self->quit(caf::exit_reason::user_shutdown); },
  };
}

} // namespace

KeyDouble::KeyDouble(KeyAnswers answers) : control_(std::make_shared<Control>()) {
  // Answers are stored before spawning, so even the first request sees them.
  control_->answers = std::move(answers);
  auto actor = test_actor_system().spawn(key_double, control_);
  handle_ = actor;
  // An untyped handle is kept because reset_atom and stop_atom are outside the fido_otp_actor
  // interface that handle_ exposes.
  actor_ = caf::actor_cast<caf::actor>(actor);
}

KeyDouble::~KeyDouble() {
  // The actor holds its own reference to Control, so parked closures stay valid until the actor
  // has ended.
  caf::anon_send_exit(actor_, caf::exit_reason::user_shutdown);
}

fido_otp_actor KeyDouble::handle() const {
  return handle_;
}

// change runs under the mutex, so it must not call another KeyDouble method that locks it.
void KeyDouble::set(const std::function<void(KeyAnswers&)>& change) {
  std::unique_lock<std::mutex> guard{control_->mtx};
  change(control_->answers);
}

void KeyDouble::hold(KeyRequest kind) {
  std::unique_lock<std::mutex> guard{control_->mtx};
  control_->held_kinds.insert(kind);
}

// Counts parked requests, not held kinds.
size_t KeyDouble::held() const {
  std::unique_lock<std::mutex> guard{control_->mtx};
  return control_->waiting.size();
}

// Asynchronous: held() falls to zero only once the actor has handled the reset message.
void KeyDouble::release() {
  caf::anon_send(actor_, reset_atom::value);
}

void KeyDouble::lose() {
  caf::anon_send(actor_, stop_atom::value);
}

// Copies the matching log entries under the lock, so the caller gets a snapshot.
std::vector<std::string> KeyDouble::requests(KeyRequest kind) const {
  std::unique_lock<std::mutex> guard{control_->mtx};
  std::vector<std::string> result;
  for (const auto& [k, args] : control_->log)
    if (k == kind)
      result.push_back(args);
  return result;
}
