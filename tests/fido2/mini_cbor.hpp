#pragma once

// Just enough CBOR for the fake FIDO2 key: definite-length integers, byte and
// text strings, arrays, maps and booleans.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct cbor_value {
  enum class kind { integer, bytes, text, array, map, boolean };

  kind type = kind::integer;
  int64_t integer = 0;
  std::string bytes; // content of a byte or text string
  std::vector<cbor_value> items;
  std::vector<std::pair<cbor_value, cbor_value>> entries;
  bool flag = false;

  /// The value under integer key `key` of a map; null when absent.
  const cbor_value* find(int64_t key) const;
};

/// Decodes one value from [data, data + size); nullopt on malformed input or
/// trailing bytes.
std::optional<cbor_value> cbor_decode(const uint8_t* data, size_t size);

/// Appends encoded values to `out`; maps and arrays are written as a header
/// followed by their entries.
class cbor_writer {
public:
  cbor_writer& integer(int64_t value);
  cbor_writer& bytes(const std::vector<uint8_t>& value);
  cbor_writer& text(const std::string& value);
  cbor_writer& array(size_t count);
  cbor_writer& map(size_t count);
  cbor_writer& boolean(bool value);

  std::vector<uint8_t> out;

private:
  void head(uint8_t major, uint64_t value);
};
