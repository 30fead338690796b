#pragma once

#include <stdexcept>

#include "common/errors.hpp"

/// Runs one operation of a request. A vendor binding that cannot be made
/// during the request (the library or one of its functions is missing)
/// fails that request only, with the binding's message, instead of ending
/// the actor: the next request tries again.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::runtime_error& e) {
    return make_general_error(e.what());
  }
}
