// Feeds arbitrary bytes to CAF's binary deserializer as each of the shared
// records that cross the connection. A record that reads must write and
// read back to the same value; nothing may crash, leak or hit undefined
// behaviour.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <caf/binary_deserializer.hpp>
#include <caf/binary_serializer.hpp>

#include "common/fido_types.hpp"

namespace {

template <class T>
void decode_as(const std::vector<char>& bytes) {
  T value;
  caf::binary_deserializer source{nullptr, bytes};
  if (source(value))
    return;
  std::vector<char> again;
  caf::binary_serializer sink{nullptr, again};
  if (sink(value))
    std::abort();
  T copy;
  caf::binary_deserializer reread{nullptr, again};
  if (reread(copy) || reread.remaining() != 0 || !(copy == value))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<char> bytes(data, data + size);
  decode_as<OtpTokenInfo>(bytes);
  decode_as<OtpTokenInfoList>(bytes);
  decode_as<PinPolicyResult>(bytes);
  return 0;
}
