#pragma once

// The requests that a load client sends, in a fixed cycle, and the reply
// that each must bring back: a reply that answers another request than the
// one due shows at once.

#include <cstdint>
#include <string>

enum class RequestKind { get_info, get_otp, has_access, check_policy };

struct PlannedRequest {
  RequestKind kind;
  /// The Unix time of a get-otp request.
  uint64_t time = 0;
  /// The reply as request_text() shows it.
  std::string reply;
};

/// The `seq`th request of a client (0, 1, 2...). The key under load has
/// records "a" (RFC 6238's SHA1 secret, 6 digits, period 30) and "b"
/// (period 60), and a code is set.
PlannedRequest planned_request(uint64_t seq);
