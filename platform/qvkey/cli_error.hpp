#pragma once

#include <stdexcept>

/// Bad usage or refused input; the tool exits with 2 and changes nothing.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The command could not be carried out (no key, state file unreadable or
/// unwritable); the tool exits with 1.
struct RuntimeFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
