#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <caf/binary_deserializer.hpp>
#include <caf/deserializer.hpp>

/// CAF's binary deserializer over bytes a peer sent, refusing what CAF would
/// otherwise act on before any check of ours: it fails, where CAF's own goes
/// on,
/// - on a sequence that announces more elements than bytes remain (CAF's
///   resizes a byte sequence to the announced size, up to 4 GiB, before it
///   reads one byte);
/// - past `max_depth` nested messages and sequences (a message in a message
///   in a message..., or lists of lists, each level a few bytes, recursed
///   until the stack ran out);
/// - on a message holding a group (`@group`, `@group_down`): reading one
///   makes CAF create and keep a local group, with an actor of its own, for
///   every name a peer sends.
/// Every value is read by CAF's own code, in CAF's order, so that a frame
/// this reads whole reads the same way in CAF's broker. CAF drops some
/// errors on the way (of a value inside a variant, say) and reads on from
/// where it stopped, which may then be past a value that this refused:
/// `failed()` tells whether any read failed, whatever the caller made of it.
class peer_deserializer final : public caf::deserializer {
public:
  static constexpr size_t max_depth = 32;

  peer_deserializer(caf::execution_unit* ctx, const std::vector<char>& bytes);

  size_t remaining() const noexcept {
    return inner_.remaining();
  }

  bool failed() const noexcept {
    return failed_;
  }

  caf::error begin_object(uint16_t& typenr, std::string& name) override;
  caf::error end_object() override;
  caf::error begin_sequence(size_t& list_size) override;
  caf::error end_sequence() override;
  caf::error apply_raw(size_t num_bytes, void* data) override;

protected:
  caf::error apply_impl(int8_t& x) override;
  caf::error apply_impl(uint8_t& x) override;
  caf::error apply_impl(int16_t& x) override;
  caf::error apply_impl(uint16_t& x) override;
  caf::error apply_impl(int32_t& x) override;
  caf::error apply_impl(uint32_t& x) override;
  caf::error apply_impl(int64_t& x) override;
  caf::error apply_impl(uint64_t& x) override;
  caf::error apply_impl(float& x) override;
  caf::error apply_impl(double& x) override;
  caf::error apply_impl(long double& x) override;
  caf::error apply_impl(std::string& x) override;
  caf::error apply_impl(std::u16string& x) override;
  caf::error apply_impl(std::u32string& x) override;

private:
  caf::error noted(caf::error err);
  caf::error enter();

  caf::binary_deserializer inner_;
  size_t depth_ = 0;
  bool failed_ = false;
};
