#pragma once

#include <caf/actor.hpp>
#include <caf/error.hpp>

#include "tests/support/key_double.hpp"

/// The service as the desktop program finds it: a front actor published on
/// 127.0.0.1:12900 that hands out the key double, or answers with
/// `front_error` when that is set. Unpublished when destroyed.
class ServiceDouble {
public:
  explicit ServiceDouble(const KeyDouble& key, caf::error front_error = {});
  ~ServiceDouble();

  ServiceDouble(const ServiceDouble&) = delete;
  ServiceDouble& operator=(const ServiceDouble&) = delete;

private:
  caf::actor front_;
};
