#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <caf/actor_system.hpp>
#include <caf/system_messages.hpp>
#include <caf/event_based_actor.hpp>
#include <caf/expected.hpp>
#include <caf/function_view.hpp>
#include <caf/response_type.hpp>
#include <caf/sec.hpp>

#include "common/errors.hpp"

/// A blocking request to an actor with no time limit, like CAF's
/// `function_view` with `infinite`, that also ends when the receiver is
/// lost. CAF 0.17 leaves a blocking request to a remote actor waiting forever
/// when the remote process dies; here every request watches its receiver and
/// fails as soon as CAF reports the receiver gone (at once for a receiver
/// already known to be gone). A receiver that stays alive but never answers
/// still blocks the caller.
///
/// Nothing of a request outlives it: its helper takes its monitor off the
/// receiver before it hands over the outcome, and then ends.
///
/// A lost receiver, and CAF's `request_receiver_down` (the answer to a
/// request that an ending actor never handled), both fail with
/// `make_service_lost_error`, a sentence for the user rather than CAF's
/// name of the code.
template <class Handle>
class request_view {
public:
  request_view(caf::actor_system& sys, Handle receiver)
    : sys_(&sys), receiver_(std::move(receiver)) {
    // nop
  }

  template <class... Ts,
            class R = caf::function_view_flattened_result_t<
              typename caf::response_type<
                typename Handle::signatures,
                caf::detail::implicit_conversions_t<std::decay_t<Ts>>...>::
                tuple_type>>
  caf::expected<R> operator()(Ts&&... xs) {
    if (!receiver_)
      return caf::sec::bad_function_call;
    auto outcome = std::make_shared<settle_once<R>>();
    auto result = outcome->promise.get_future();
    sys_->spawn<caf::hidden>(
      [outcome, receiver = receiver_](caf::event_based_actor* self,
                                      std::decay_t<Ts>... args) {
        // Every way out takes the monitor off first: left on the receiver,
        // it would keep this actor's memory for as long as the receiver
        // lives, one per request. Taken off before the outcome is set, it
        // is gone when the caller returns.
        auto finish = [=](caf::expected<R> value) {
          self->demonitor(receiver.address());
          outcome->set(std::move(value));
          self->quit();
        };
        self->set_down_handler([=](caf::down_msg&) {
          finish(make_service_lost_error());
        });
        self->monitor(receiver);
        auto on_error = [=](caf::error& err) {
          if (err.category() == caf::atom("system")
              && err.code()
                   == static_cast<uint8_t>(caf::sec::request_receiver_down))
            finish(make_service_lost_error());
          else
            finish(std::move(err));
        };
        if constexpr (std::is_same<R, caf::unit_t>::value)
          self->request(receiver, caf::infinite, std::move(args)...)
            .then(
              [=]() {
                finish(caf::unit);
              },
              on_error);
        else
          self->request(receiver, caf::infinite, std::move(args)...)
            .then(
              [=](R& value) {
                finish(std::move(value));
              },
              on_error);
      },
      std::forward<Ts>(xs)...);
    return result.get();
  }

  const Handle& handle() const {
    return receiver_;
  }

private:
  template <class R>
  struct settle_once {
    std::once_flag flag;
    std::promise<caf::expected<R>> promise;
    void set(caf::expected<R> value) {
      std::call_once(flag, [&] { promise.set_value(std::move(value)); });
    }
  };

  caf::actor_system* sys_;
  Handle receiver_;
};
