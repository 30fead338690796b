/*
 * Stands in for the key actor: a spawned actor that answers each request of the key interface from
 * canned answers and records what it was asked. The answers, holds, parked requests and logs live
 * in a Control shared by the test and the actor, read and written under its mutex. A test changes
 * answers with set, parks requests with hold, waits for them with wait_held and lets them go with
 * release, which the actor handles as reset_atom; lose ends the actor as a lost key would. Parked
 * requests are answered from the answers as they are at release, not at arrival.
 */
#include "tests/support/key_double.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include <caf/actor_cast.hpp>
#include <caf/exit_reason.hpp>
#include <caf/response_promise.hpp>
#include <caf/send.hpp>
#include <caf/typed_event_based_actor.hpp>

#include "common/errors.hpp"

// Shared through shared_ptr by the double and the actor, so it stays alive as long as the actor's
// behavior does.
struct KeyDouble::Control {
  mutable std::mutex mtx;
  mutable std::condition_variable parked;
  KeyAnswers answers;
  std::vector<std::pair<KeyRequest, std::optional<std::string>>> holds;
  // Each waiting request is answered with the Control it is handed; holding
  // a reference of its own would make a cycle that outlives the double.
  std::vector<std::function<void(Control&)>> waiting;
  std::vector<std::pair<KeyRequest, std::string>> log;
  std::vector<OtpRequest> otp_log;

  // A hold without an argument catches every request of its kind; with one, only the request whose
  // first argument equals it, so hold(verify, "1234") parks only a verify of "1234".
  bool holds_request(KeyRequest kind, const std::optional<std::string>& first) const {
    for (const auto& [k, argument] : holds)
      if (k == kind && (!argument || argument == first))
        return true;
    return false;
  }
};

namespace {

using Control = KeyDouble::Control;

// The key interface plus two messages of the test: (reset_atom) releases
// the waiting requests, (stop_atom) ends the actor.
using key_double_actor
  = fido_otp_actor::extend<caf::reacts_to<reset_atom>, caf::reacts_to<stop_atom>>;

// The plain names of the requests, in the order of `KeyRequest`.
const char* request_name(KeyRequest kind) {
  static const char* const names[] = {"get-info",       "get-otp",        "has-access",
                                      "verify-access",  "change-access",  "check-expire",
                                      "check-hwaccess", "check-policy",   "check-compliant"};
  return names[static_cast<size_t>(kind)];
}

template <class T>
void deliver(caf::response_promise& rp, caf::expected<T> x) {
  rp.deliver(std::move(x));
}

// A void result is delivered as caf::unit on success, as its error otherwise.
void deliver(caf::response_promise& rp, caf::expected<void> x) {
  if (x)
    rp.deliver(caf::unit);
  else
    rp.deliver(std::move(x.error()));
}

template <class T>
caf::result<T> now(caf::expected<T> x) {
  if (x)
    return std::move(*x);
  return std::move(x.error());
}

caf::result<void> now(caf::expected<void> x) {
  return caf::result<void>{std::move(x)};
}

/// A request of the double: its kind, its arguments as the log shows them,
/// and its first argument, which a hold may name.
struct Received {
  KeyRequest kind;
  std::string arguments;
  std::optional<std::string> first;
};

// Records the request, then answers it now or parks it until released.
template <class T>
caf::result<T> answer(key_double_actor::pointer self, const std::shared_ptr<Control>& c,
                      Received request,
                      std::function<caf::expected<T>(KeyAnswers&)> make) {
  // The lock covers logging, the hold check and the immediate answer, so a concurrent set or hold
  // sees either all of a request or none of it.
  std::unique_lock<std::mutex> guard{c->mtx};
  c->log.emplace_back(request.kind, std::move(request.arguments));
  if (c->holds_request(request.kind, request.first)) {
    auto rp = self->make_response_promise();
    c->waiting.emplace_back([rp, make](Control& control) mutable {
      std::unique_lock<std::mutex> guard{control.mtx};
      auto x = make(control.answers);
      // Unlocked before delivering, so the reply is sent without the mutex held.
      guard.unlock();
      deliver(rp, std::move(x));
    });
    // Wakes wait_held, which counts the parked requests.
    c->parked.notify_all();
    return rp;
  }
  return now(make(c->answers));
}

// The checks run in order: a set change_error, then the compliance verdict, then the old code, but
// the old code only when access is already set and true; for example with access true and pin
// "1234", an old code of "0000" gives pin_incorrect.
caf::expected<void> change_code(KeyAnswers& a, const std::string& new_code,
                                const std::string& old_code) {
  if (a.change_error)
    return a.change_error;
  auto verdict = a.compliance_of ? a.compliance_of(new_code) : a.compliance;
  if (!verdict)
    return verdict.error();
  if (!verdict->is_compliant)
    return make_general_error(verdict->reason);
  if (a.has_access && *a.has_access && old_code != a.pin)
    return caf::make_error(fido_error::pin_incorrect);
  // A successful change also gives access, so later verify calls compare against new_code.
  a.has_access = true;
  a.pin = new_code;
  return caf::unit;
}

key_double_actor::behavior_type key_double(key_double_actor::pointer self,
                                           std::shared_ptr<Control> c) {
  return {
    [=](get_atom, info_atom) -> caf::result<OtpTokenInfoList> {
      return answer<OtpTokenInfoList>(self, c, {KeyRequest::info, "", std::nullopt},
                                      [](KeyAnswers& a) { return a.tokens; });
    },
    [=](get_atom, otp_atom, const std::string& name, uint64_t time, const std::string& pin,
        bool hw) -> caf::result<std::string> {
      {
        // A scope of its own because answer takes the same, non-recursive, mutex.
        std::unique_lock<std::mutex> guard{c->mtx};
        c->otp_log.push_back({name, time, pin, hw});
      }
      // Logged as "name|pin|true"; the name is the first argument a hold can name.
      return answer<std::string>(self, c,
                                 {KeyRequest::otp, name + "|" + pin + "|" + (hw ? "true" : "false"),
                                  name},
                                 [name](KeyAnswers& a) { return a.otp_of ? a.otp_of(name) : a.otp; });
    },
    [=](has_atom, access_atom) -> caf::result<bool> {
      return answer<bool>(self, c, {KeyRequest::has_access, "", std::nullopt},
                          [](KeyAnswers& a) { return a.has_access; });
    },
    [=](verify_atom, access_atom, const std::string& code) -> caf::result<bool> {
      return answer<bool>(self, c, {KeyRequest::verify, code, code},
                          [code](KeyAnswers& a) -> caf::expected<bool> {
                            if (a.verify_error)
                              return a.verify_error;
                            return code == a.pin;
                          });
    },
    [=](change_atom, access_atom, const std::string& new_code,
        const std::string& old_code) -> caf::result<void> {
      // The new code is the argument a hold can name, the log holds "new|old".
      return answer<void>(self, c, {KeyRequest::change, new_code + "|" + old_code, new_code},
                          [new_code, old_code](KeyAnswers& a) {
                            return change_code(a, new_code, old_code);
                          });
    },
    [=](check_atom, pin_atom, expire_atom) -> caf::result<bool> {
      return answer<bool>(self, c, {KeyRequest::expire, "", std::nullopt},
                          [](KeyAnswers& a) { return a.expired; });
    },
    [=](check_atom, hwaccess_atom) -> caf::result<bool> {
      return answer<bool>(self, c, {KeyRequest::hwaccess, "", std::nullopt},
                          [](KeyAnswers& a) { return a.hw_access; });
    },
    [=](check_atom, pin_atom, policy_atom) -> caf::result<bool> {
      return answer<bool>(self, c, {KeyRequest::policy, "", std::nullopt},
                          [](KeyAnswers& a) { return a.policy; });
    },
    [=](check_atom, compliant_atom, policy_atom,
        const std::string& code) -> caf::result<PinPolicyResult> {
      return answer<PinPolicyResult>(self, c, {KeyRequest::compliant, code, code},
                                     [code](KeyAnswers& a) {
                                       return a.compliance_of ? a.compliance_of(code)
                                                              : a.compliance;
                                     });
    },
    [=](reset_atom) {
      // Swapped out under the lock but run after it, because each parked answer locks the mutex
      // itself; clearing holds lets later requests be answered at once.
      std::vector<std::function<void(Control&)>> waiting;
      {
        std::unique_lock<std::mutex> guard{c->mtx};
        waiting.swap(c->waiting);
        c->holds.clear();
      }
      for (auto& f : waiting)
        f(*c);
    },
    [=](stop_atom) { self->quit(caf::exit_reason::user_shutdown); },
  };
}

} // namespace

KeyDouble::KeyDouble(caf::actor_system& sys, KeyAnswers answers)
  : control_(std::make_shared<Control>()) {
  control_->answers = std::move(answers);
  // The actor gets its own reference to the Control, so the answers are in place before the first
  // message.
  auto actor = sys.spawn(key_double, control_);
  handle_ = actor;
  actor_ = caf::actor_cast<caf::actor>(actor);
}

KeyDouble::~KeyDouble() {
  // Sends an exit rather than waiting, so parked requests still in the actor are dropped with it.
  caf::anon_send_exit(actor_, caf::exit_reason::user_shutdown);
}

void KeyDouble::set(const std::function<void(KeyAnswers&)>& change) {
  std::unique_lock<std::mutex> guard{control_->mtx};
  change(control_->answers);
}

void KeyDouble::hold(KeyRequest kind, std::optional<std::string> argument) {
  std::unique_lock<std::mutex> guard{control_->mtx};
  control_->holds.emplace_back(kind, std::move(argument));
}

size_t KeyDouble::held() const {
  std::unique_lock<std::mutex> guard{control_->mtx};
  return control_->waiting.size();
}

// The wait ends once count requests are parked or the limit passes; the result says which.
bool KeyDouble::wait_held(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> guard{control_->mtx};
  return control_->parked.wait_for(guard, limit,
                                   [&] { return control_->waiting.size() >= count; });
}

void KeyDouble::release() {
  // Answered in the actor's turn, after the messages already sent to it.
  caf::anon_send(actor_, reset_atom::value);
}

void KeyDouble::lose() {
  caf::anon_send(actor_, stop_atom::value);
}

// Kinds only, in arrival order; the overload below gives the argument strings of one kind.
std::vector<std::string> KeyDouble::requests() const {
  std::unique_lock<std::mutex> guard{control_->mtx};
  std::vector<std::string> result;
  for (const auto& entry : control_->log)
    result.emplace_back(request_name(entry.first));
  return result;
}

std::vector<std::string> KeyDouble::requests(KeyRequest kind) const {
  std::unique_lock<std::mutex> guard{control_->mtx};
  std::vector<std::string> result;
  for (const auto& [k, arguments] : control_->log)
    if (k == kind)
      result.push_back(arguments);
  return result;
}

std::vector<OtpRequest> KeyDouble::otp_requests() const {
  std::unique_lock<std::mutex> guard{control_->mtx};
  return control_->otp_log;
}
