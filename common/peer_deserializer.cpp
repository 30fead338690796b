/*
 * Wraps CAF's binary deserializer so that reading a peer's bytes fails where CAF's own reader
 * would act on them: nesting that is too deep, sequences longer than the bytes left, and messages
 * that hold groups. Each read goes to `inner_` in the caller's order. `noted` records any error in
 * the sticky `failed_` flag, and `enter` together with the `end_*` calls tracks the nesting depth.
 */
#include "common/peer_deserializer.hpp"

#include <string_view>

#include <caf/sec.hpp>

namespace {

// Whether a message of these type names ("@<>+@str+@group") holds a value
// whose reading makes CAF keep something.
bool keeps_state(const std::string& type_names) {
  // Splits the names at each '+'. For "@<>+@str+@group" the loop sees "@<>", then "@str", then
  // "@group", where it returns true; an empty string returns false.
  std::string_view rest{type_names};
  while (!rest.empty()) {
    auto end = rest.find('+');
    auto name = rest.substr(0, end);
    if (name == "@group" || name == "@group_down")
      return true;
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

} // namespace

peer_deserializer::peer_deserializer(caf::execution_unit* ctx,
                                     const std::vector<char>& bytes)
  : caf::deserializer(ctx), inner_(ctx, bytes) {
  // nop
}

caf::error peer_deserializer::noted(caf::error err) {
  // Once any read fails the flag stays set, so `failed()` still reports the failure after CAF has
  // dropped the returned error and read on.
  if (err)
    failed_ = true;
  return err;
}

caf::error peer_deserializer::enter() {
  // The depth is counted before the check, so with `max_depth` 32 the 33rd nested object or
  // sequence fails.
  if (++depth_ > max_depth)
    return noted(caf::sec::invalid_argument);
  return caf::none;
}

caf::error peer_deserializer::begin_object(uint16_t& typenr, std::string& name) {
  if (auto err = enter())
    return err;
  if (auto err = inner_.begin_object(typenr, name))
    return noted(std::move(err));
  // The type names are checked after CAF has read them, before any element of that message is
  // read.
  if (keeps_state(name))
    return noted(caf::sec::unknown_type);
  return caf::none;
}

caf::error peer_deserializer::end_object() {
  --depth_;
  return noted(inner_.end_object());
}

caf::error peer_deserializer::begin_sequence(size_t& list_size) {
  if (auto err = enter())
    return err;
  if (auto err = inner_.begin_sequence(list_size))
    return noted(std::move(err));
  // Every element takes at least one byte.
  if (list_size > inner_.remaining())
    return noted(caf::sec::end_of_stream);
  return caf::none;
}

caf::error peer_deserializer::end_sequence() {
  --depth_;
  return noted(inner_.end_sequence());
}

caf::error peer_deserializer::apply_raw(size_t num_bytes, void* data) {
  return noted(inner_.apply_raw(num_bytes, data));
}

caf::error peer_deserializer::apply_impl(int8_t& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(uint8_t& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(int16_t& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(uint16_t& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(int32_t& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(uint32_t& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(int64_t& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(uint64_t& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(float& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(double& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(long double& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(std::string& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(std::u16string& x) {
  return noted(inner_(x));
}

caf::error peer_deserializer::apply_impl(std::u32string& x) {
  return noted(inner_(x));
}
