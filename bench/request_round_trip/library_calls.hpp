#pragma once

#include <memory>

#include "platform/qv_interface/qv_interface.hpp"

class VendorLib;

/// The stand-in vendor library called in-process through the service's own
/// binding (`VendorLib`, which loads it by its Windows name), and the key
/// calls that the service makes for each request. Like the key actor, the
/// object keeps one binding for its whole life and makes every request's
/// calls through it. Each request answers whether every call succeeded.
class LibraryCalls {
public:
  LibraryCalls();
  ~LibraryCalls();

  /// Of a get-info request: the two device calls and the listing of the OTP
  /// records.
  bool get_info();
  /// Of a get-otp request with the PIN of the benchmarks' key (software
  /// mode): the two device calls, the listing of the OTP records, the
  /// listing of the policy record and the calculation of the benchmarks'
  /// record.
  bool get_otp();
  /// The listing of the OTP records alone.
  bool list();
  /// The calculation of the benchmarks' record alone.
  bool calculate();

private:
  std::unique_ptr<VendorLib> lib_;
  /// The benchmarks' record as the key lists it.
  QV_OTP record_{};
};
