#pragma once

#include <cstdint>
#include <string>

/// A TOTP record as oathtool is told of it: the other side of every check
/// that a code of the key is the right one.
struct OathtoolRecord {
  enum class Encoding { base32, hex };

  /// The secret as text: base32, as qvkey takes it, or with `Encoding::hex`
  /// the secret's bytes in hexadecimal.
  std::string secret;
  /// Seconds per time step.
  int period = 30;
  int digits = 6;
  /// "sha1" or "sha256".
  std::string algorithm = "sha1";
  Encoding encoding = Encoding::base32;
};

/// The code that oathtool (from PATH) computes for `record` at Unix time
/// `at`; throws with what oathtool wrote when it fails or is missing.
std::string oathtool_code(const OathtoolRecord& record, int64_t at);
