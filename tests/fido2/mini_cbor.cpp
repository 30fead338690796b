/*
 * A small CBOR encoder and decoder for the fake key. cbor_decode reads one data item with a cursor
 * over the input and rejects trailing bytes, producing a cbor_value tree of integers, byte and
 * text strings, arrays, maps and booleans. cbor_writer appends definite-length items to out in
 * shortest form. A map or array head only writes the count, so the caller must follow it with that
 * many items, or that many key/value pairs.
 */
#include "mini_cbor.hpp"

namespace {

struct cbor_reader {
  const uint8_t* pos;
  const uint8_t* end;

  // Reads n bytes big-endian; fails without moving when fewer than n remain.
  bool take(size_t n, uint64_t& value) {
    if (static_cast<size_t>(end - pos) < n)
      return false;
    value = 0;
    for (size_t i = 0; i < n; ++i)
      value = (value << 8) | *pos++;
    return true;
  }

  // The first byte holds the major type in its top 3 bits and the additional info in its low 5.
  // Info 24 to 27 means 1, 2, 4 or 8 argument bytes follow; for example 0x19 0x01 0x00 gives major
  // 0, info 25, two bytes, value 256.
  bool head(uint8_t& major, uint64_t& value) {
    uint64_t initial;
    if (!take(1, initial))
      return false;
    major = static_cast<uint8_t>(initial >> 5);
    uint8_t info = initial & 0x1f;
    if (info < 24) {
      value = info;
      return true;
    }
    if (info > 27)
      return false; // indefinite lengths are not used by libfido2
    return take(size_t{1} << (info - 24), value);
  }

  std::optional<cbor_value> value() {
    uint8_t major;
    uint64_t arg;
    if (!head(major, arg))
      return std::nullopt;
    cbor_value v;
    switch (major) {
      case 0:
        v.integer = static_cast<int64_t>(arg);
        return v;
      case 1:
        // Negative integers store -1 - n; for example 0x38 0x18 has argument 24 and decodes to
        // -25.
        v.integer = -1 - static_cast<int64_t>(arg);
        return v;
      case 2:
      case 3:
        // The length is checked against the remaining input before copying.
        if (static_cast<uint64_t>(end - pos) < arg)
          return std::nullopt;
        v.type = major == 2 ? cbor_value::kind::bytes : cbor_value::kind::text;
        v.bytes.assign(reinterpret_cast<const char*>(pos), arg);
        pos += arg;
        return v;
      case 4:
        v.type = cbor_value::kind::array;
        for (uint64_t i = 0; i < arg; ++i) {
          auto item = value();
          if (!item)
            return std::nullopt;
          v.items.push_back(std::move(*item));
        }
        return v;
      case 5:
        v.type = cbor_value::kind::map;
        for (uint64_t i = 0; i < arg; ++i) {
          auto key = value();
          if (!key)
            return std::nullopt;
          auto val = value();
          if (!val)
            return std::nullopt;
          // Keys of any type are kept, but find() only matches integer keys.
          v.entries.emplace_back(std::move(*key), std::move(*val));
        }
        return v;
      case 7:
        // Only the simple values 20 (false) and 21 (true) are accepted; any other simple value or
        // float fails.
        if (arg != 20 && arg != 21)
          return std::nullopt;
        v.type = cbor_value::kind::boolean;
        v.flag = arg == 21;
        return v;
    }
    // Tags (major 6) are not accepted.
    return std::nullopt;
  }
};

} // namespace

const cbor_value* cbor_value::find(int64_t key) const {
  // Linear search that returns the first match, so with duplicate keys the earlier entry wins.
  for (const auto& [k, v] : entries)
    if (k.type == kind::integer && k.integer == key)
      return &v;
  return nullptr;
}

std::optional<cbor_value> cbor_decode(const uint8_t* data, size_t size) {
  cbor_reader reader{data, data + size};
  auto result = reader.value();
  // A valid item followed by extra bytes is rejected as a whole.
  if (reader.pos != reader.end)
    return std::nullopt;
  return result;
}

void cbor_writer::head(uint8_t major, uint64_t value) {
  uint8_t m = static_cast<uint8_t>(major << 5);
  if (value < 24) {
    out.push_back(m | static_cast<uint8_t>(value));
    return;
  }
  // The smallest width that holds the value is used: 24 becomes 0x18 0x18, and 300 becomes 0x19
  // 0x01 0x2c.
  size_t width = value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffffffff ? 4 : 8;
  uint8_t info = width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27;
  out.push_back(m | info);
  for (size_t i = width; i > 0; --i)
    out.push_back(static_cast<uint8_t>(value >> (8 * (i - 1))));
}

cbor_writer& cbor_writer::integer(int64_t value) {
  if (value >= 0)
    head(0, static_cast<uint64_t>(value));
  else
    head(1, static_cast<uint64_t>(-1 - value));
  return *this;
}

cbor_writer& cbor_writer::bytes(const std::vector<uint8_t>& value) {
  head(2, value.size());
  out.insert(out.end(), value.begin(), value.end());
  return *this;
}

cbor_writer& cbor_writer::text(const std::string& value) {
  head(3, value.size());
  out.insert(out.end(), value.begin(), value.end());
  return *this;
}

cbor_writer& cbor_writer::array(size_t count) {
  head(4, count);
  return *this;
}

cbor_writer& cbor_writer::map(size_t count) {
  head(5, count);
  return *this;
}

cbor_writer& cbor_writer::boolean(bool value) {
  // These are major 7 with simple values 21 and 20, matching what the reader accepts.
  out.push_back(value ? 0xf5 : 0xf4);
  return *this;
}
