// The service's base64 decoding: the shared codec, with the service's log
// lines and error.

#include "service/key/base64.hpp"

#include <utility>

#include <spdlog/spdlog.h>

#include "common/errors.hpp"

caf::expected<std::string> base64_decode(const std::string& text) {
  Base64Fault fault;
  if (auto bytes = base64_to_bytes(text, &fault))
    return std::move(*bytes);
  switch (fault.kind) {
    case Base64Fault::Kind::bad_length:
      spdlog::error("[base64_decode] len not 4 multipliers. len={}", fault.value);
      break;
    case Base64Fault::Kind::bad_byte:
      spdlog::error("[base64_decode] {} is not in b54 table", fault.value);
      break;
  }
  return make_general_error("Invalid base64 input.");
}
