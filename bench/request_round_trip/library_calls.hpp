#pragma once

#include <memory>

#include "platform/qv_interface/qv_interface.hpp"

class DynamicLibrary;

/// The stand-in vendor library called in-process, loaded by its Windows
/// name as the service loads it, and the key calls that the service makes
/// for each request. Each answers whether every call succeeded.
class LibraryCalls {
public:
  LibraryCalls();
  ~LibraryCalls();

  /// Of a get-info request: the device check and the listing.
  bool get_info();
  /// Of a get-otp request in software mode with no code set: the mode
  /// probe and the policy read, each on a binding of its own, then the
  /// device check, the listing and the calculation.
  bool get_otp();
  /// The listing alone.
  bool list();
  /// The calculation alone.
  bool calculate();

private:
  struct Binding;
  std::unique_ptr<Binding> binding_;
};
