/*
 * Maps a client's sequence number to one of four requests in rotation, with the reply each must
 * bring back.
 */
#include "tests/load/request_mix.hpp"

#include <array>
#include <utility>

namespace {

// Times of RFC 6238's test table with record "a"'s code at each.
const std::array<std::pair<uint64_t, const char*>, 5> codes{{
  {59, "287082"},
  {1111111109, "081804"},
  {1111111111, "050471"},
  {1234567890, "005924"},
  {2000000000, "279037"},
}};

} // namespace

PlannedRequest planned_request(uint64_t seq) {
  switch (seq % 4) {
    case 0:
      return {RequestKind::get_info, 0, "a/30 b/60"};
    case 1: {
      // seq / 4 counts the earlier get-otp requests, so seq 1, 5 and 9 take pairs 0, 1 and 2, and
      // seq 21 wraps back to pair 0.
      const auto& [time, code] = codes[(seq / 4) % codes.size()];
      return {RequestKind::get_otp, time, code};
    }
    case 2:
      return {RequestKind::has_access, 0, "true"};
    default:
      return {RequestKind::check_policy, 0, "true"};
  }
}
