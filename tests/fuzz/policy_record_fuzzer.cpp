// Feeds arbitrary bytes as the name field of the policy record, the way the
// service reads it off the key: the name up to its first zero byte, its
// base64 text, the 34 stored bytes, and the rules checked against a code.
// Input: up to 64 bytes of name field, then the candidate code.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <spdlog/spdlog.h>

#include "platform/qv_interface/pin_policy.hpp"
#include "platform/qv_interface/qv_record.hpp"
#include "service/key/base64.hpp"
#include "service/key/pin_compliance.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A rejected text is logged; the fuzzer rejects millions.
  spdlog::set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QV_OTP record;
  std::memset(&record, 0, sizeof(record));
  const size_t name_size = std::min(size, sizeof(record.name));
  std::memcpy(record.name, data, name_size);
  const std::string code(reinterpret_cast<const char*>(data) + name_size,
                         size - name_size);

  const std::string text = record_name(record);
  auto bytes = base64_decode(text);
  if (!bytes)
    return 0;
  if (auto again = base64_decode(base64_encode(*bytes)); !again || *again != *bytes)
    std::abort();
  auto policy = pin_policy_from_bytes(*bytes);
  if (!policy)
    return 0;
  if (pin_policy_to_bytes(*policy) != *bytes)
    std::abort();
  const PinPolicyResult result = check_pin_compliance(code, *policy);
  if (result.is_compliant != result.reason.empty())
    std::abort();
  return 0;
}
