/*
 * Converts a registry Key tree to indented JSON text and back. encode_hive calls encode_key
 * recursively, and encode_value writes each value in the most readable form whose bytes convert
 * back exactly, falling back to hex. decode_hive parses without exceptions and rebuilds the tree
 * through decode_key and decode_value. It fails on any malformed field, and on two names that a
 * map's ICaseLess ordering treats as equal.
 */
#include "win/registry/registry_codec.hpp"

#include <nlohmann/json.hpp>

#include "win/registry/registry.hpp"
#include "win/registry/value_data.hpp"

namespace trivond::win::registry {

namespace {

using nlohmann::json;

// Pairs a value type code with the REG_* name written to the file.
struct TypeName {
  DWORD type;
  const char* name;
};

// Only these six types get names; every other type is written and read as its number.
constexpr TypeName type_names[] = {
  {REG_NONE, "REG_NONE"}, {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
  {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
};

// A listed type becomes its name string, so REG_DWORD is written as "REG_DWORD"; an unlisted type
// is written as a plain JSON number.
json encode_type(DWORD type) {
  for (const auto& t : type_names)
    if (t.type == type)
      return t.name;
  return type;
}

bool decode_type(const json& j, DWORD& type) {
  // A number is accepted only when unsigned and within 32 bits, so negative or larger numbers are
  // refused rather than truncated.
  if (j.is_number_unsigned() && j.get<std::uint64_t>() <= 0xFFFFFFFF) {
    type = j.get<DWORD>();
    return true;
  }
  if (!j.is_string())
    return false;
  // Names must match exactly, including case.
  for (const auto& t : type_names)
    if (j.get<std::string>() == t.name) {
      type = t.type;
      return true;
    }
  return false;
}

// Two lowercase digits per byte, high nibble first, so {0x0A, 0xFF} gives "0aff"; no bytes give an
// empty string.
std::string to_hex(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

// Digits of either case are accepted. An odd length fails before bytes is touched; a bad digit
// returns false with the pairs read so far already in bytes.
bool from_hex(const std::string& text, std::vector<BYTE>& bytes) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0)
    return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]);
    int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    // For "3F", hi is 3 and lo is 15, giving the byte 0x3F.
    bytes.push_back(static_cast<BYTE>(hi << 4 | lo));
  }
  return true;
}

// The readable form of the data when it converts back to the same bytes.
json encode_value(const Value& value) {
  json j;
  j["type"] = encode_type(value.type);
  std::wstring text;
  std::vector<std::wstring> strings;
  DWORD number = 0;
  // Text is shown only when string_value of it rebuilds identical bytes. read_string also accepts
  // data with no NUL, but that text re-encodes with a NUL added, so such data falls through to
  // hex.
  if ((value.type == REG_SZ || value.type == REG_EXPAND_SZ) && read_string(value, text) &&
      string_value(value.type, text).data == value.data) {
    j["string"] = to_utf8(text);
  } else if (value.type == REG_MULTI_SZ && read_multi_string(value, strings)) {
    j["strings"] = json::array();
    for (const auto& s : strings)
      j["strings"].push_back(to_utf8(s));
  } else if (value.type == REG_DWORD && read_dword(value, number)) {
    j["dword"] = number;
  } else {
    // Reached for unlisted types, odd byte counts, invalid wide text and failed round trips.
    j["hex"] = to_hex(value.data);
  }
  return j;
}

// The type must decode first. Then the first usable field in the order string, strings, dword, hex
// supplies the data. A field of the wrong JSON kind is skipped, and an object with only a type
// fails.
bool decode_value(const json& j, Value& value) {
  if (!j.is_object() || !j.contains("type") || !decode_type(j["type"], value.type))
    return false;
  if (auto s = j.find("string"); s != j.end() && s->is_string()) {
    // string_value appends one NUL whatever type was decoded, since the type is not checked
    // against the field.
    value.data = string_value(value.type, from_utf8(s->get<std::string>())).data;
    return true;
  }
  if (auto list = j.find("strings"); list != j.end() && list->is_array()) {
    std::vector<std::wstring> strings;
    for (const auto& s : *list) {
      // One non-string element fails the whole value.
      if (!s.is_string())
        return false;
      strings.push_back(from_utf8(s.get<std::string>()));
    }
    value.data = multi_string_value(strings).data;
    return true;
  }
  if (auto d = j.find("dword"); d != j.end() && d->is_number_unsigned()) {
    if (d->get<std::uint64_t>() > 0xFFFFFFFF)
      return false;
    value.data = dword_value(d->get<DWORD>()).data;
    return true;
  }
  // An empty hex string gives empty data.
  if (auto h = j.find("hex"); h != j.end() && h->is_string())
    return from_hex(h->get<std::string>(), value.data);
  return false;
}

// Names come out in map order, and every key has both "keys" and "values" objects, even when they
// are empty.
json encode_key(const Key& key) {
  json j = json::object();
  j["keys"] = json::object();
  for (const auto& [name, sub] : key.subkeys)
    j["keys"][to_utf8(name)] = encode_key(sub);
  j["values"] = json::object();
  for (const auto& [name, value] : key.values)
    j["values"][to_utf8(name)] = encode_value(value);
  return j;
}

bool decode_key(const json& j, Key& key) {
  if (!j.is_object())
    return false;
  // A missing "keys" or "values" member means none; one that is present but not an object fails.
  if (auto keys = j.find("keys"); keys != j.end()) {
    if (!keys->is_object())
      return false;
    for (const auto& [name, sub] : keys->items()) {
      Key child;
      // emplace reports false for a name the ICaseLess map already holds, so such duplicates
      // within one object fail the decode.
      if (!decode_key(sub, child) || !key.subkeys.emplace(from_utf8(name), std::move(child)).second)
        return false;
    }
  }
  if (auto values = j.find("values"); values != j.end()) {
    if (!values->is_object())
      return false;
    for (const auto& [name, v] : values->items()) {
      Value value;
      if (!decode_value(v, value) || !key.values.emplace(from_utf8(name), std::move(value)).second)
        return false;
    }
  }
  return true;
}

} // namespace

std::string encode_hive(const Key& root) {
  // Indented by two spaces, with a trailing newline.
  return encode_key(root).dump(2) + "\n";
}

bool decode_hive(std::string_view text, Key& root) {
  // Decoding starts from an empty tree; on failure root keeps whatever was decoded before the
  // failing member.
  root = Key{};
  // With exceptions disabled, malformed JSON yields a discarded value instead of throwing.
  json j = json::parse(text.begin(), text.end(), nullptr, false);
  return !j.is_discarded() && decode_key(j, root);
}

} // namespace trivond::win::registry
