/*
 * Converts a KeyState to and from the JSON text of the state file, using ordered_json so the
 * fields keep the order they are written in. Byte strings (secrets, salt, hash) are stored as
 * lowercase hex, and enums are stored as their text names. state_from_text checks the format
 * version and every field, and refuses numbers out of range or invalid records. It turns every
 * nlohmann exception into std::invalid_argument, and a parse error reports only its byte offset.
 */
#include "platform/qv_manager/state_json.hpp"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/qv_interface/qv_interface.hpp"

namespace qvsim {

namespace {

using json = nlohmann::ordered_json;

// Written as "format"; a file is read only when this value matches exactly.
constexpr int format_version = 1;

// Each byte becomes two lowercase digits, high nibble first: byte 0xA3 gives "a3", so the text is
// twice the length of the bytes. The cast to unsigned char keeps bytes above 0x7F from indexing
// with a negative value.
std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

// Only lowercase digits count; 'A' to 'F' give -1, so text that to_hex could not have written is
// refused.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// An odd length or any digit outside 0-9a-f throws, naming `field`. For example, "0aff" gives the
// two bytes 0x0a and 0xff, and empty text gives an empty string.
std::string from_hex(const std::string& text, const char* field) {
  if (text.size() % 2 != 0)
    throw std::invalid_argument(std::string{field} + " is not lowercase hex");
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_value(text[i]);
    const int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0)
      throw std::invalid_argument(std::string{field} + " is not lowercase hex");
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

const char* algorithm_text(Algorithm algorithm) {
  return algorithm == Algorithm::sha256 ? "sha256" : "sha1";
}

Algorithm algorithm_from(const std::string& text) {
  if (text == "sha1")
    return Algorithm::sha1;
  if (text == "sha256")
    return Algorithm::sha256;
  throw std::invalid_argument("unknown algorithm '" + text + "'");
}

// The return after the switch is reached only for a value outside the four enumerators.
const char* touch_mode_text(TouchMode mode) {
  switch (mode) {
    case TouchMode::immediate:
      return "immediate";
    case TouchMode::delay:
      return "delay";
    case TouchMode::wait:
      return "wait";
    case TouchMode::never:
      return "never";
  }
  return "immediate";
}

// Looks the name up through touch_mode_text, so the names read are always the names written; the
// match is exact and case-sensitive.
TouchMode touch_mode_from(const std::string& text) {
  for (TouchMode mode : {TouchMode::immediate, TouchMode::delay,
                         TouchMode::wait, TouchMode::never})
    if (text == touch_mode_text(mode))
      return mode;
  throw std::invalid_argument("unknown touch mode '" + text + "'");
}

/// Reads an unsigned 32-bit number, refusing negative or larger values.
uint32_t get_u32(const json& object, const char* key) {
  // A missing key makes at() throw a json exception, which state_from_text reports as
  // invalid_argument. Negative numbers and floating-point values fail is_number_unsigned.
  const json& value = object.at(key);
  if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT32_MAX)
    throw std::invalid_argument(std::string{key}
                                + " is not an unsigned 32-bit number");
  return value.get<uint32_t>();
}

json records_to_json(const std::vector<KeyRecord>& records) {
  json list = json::array();
  for (const KeyRecord& record : records)
    list.push_back({{"name", record.name},
                    {"algorithm", algorithm_text(record.algorithm)},
                    {"digits", record.digits},
                    {"period", record.period},
                    {"secret", to_hex(record.secret)}});
  return list;
}

// `app` only names the application in messages. The record count is checked against qv_max_records
// before any record is parsed.
std::vector<KeyRecord> records_from_json(const json& list, const char* app) {
  if (!list.is_array())
    throw std::invalid_argument(std::string{"application "} + app
                                + " is not a list");
  if (list.size() > qv_max_records)
    throw std::invalid_argument(std::string{"application "} + app
                                + " holds more than 20 records");
  std::vector<KeyRecord> records;
  for (const json& item : list) {
    KeyRecord record;
    record.name = item.at("name").get<std::string>();
    record.algorithm = algorithm_from(item.at("algorithm").get<std::string>());
    record.digits = get_u32(item, "digits");
    record.period = get_u32(item, "period");
    record.secret = from_hex(item.at("secret").get<std::string>(), "secret");
    // An empty slot is accepted as it stands; every other record must pass record_problem, whose
    // text becomes the message.
    if (auto problem = is_empty_slot(record) ? std::string{}
                                             : record_problem(record);
        !problem.empty())
      throw std::invalid_argument(std::string{"a record of application "} + app
                                  + " is invalid: " + problem);
    records.push_back(std::move(record));
  }
  return records;
}

} // namespace

// A missing access code is written as null. OTP records go under application "240" and policy
// records under "1". dump(2) indents by two spaces, and a newline ends the text.
std::string state_to_text(const KeyState& state) {
  json access = nullptr;
  if (state.access_code)
    access = {{"salt", to_hex(state.access_code->salt)},
              {"pbkdf2_sha256", to_hex(state.access_code->hash)},
              {"iterations", state.access_code->iterations}};
  json inject = json::object();
  for (const auto& [function, injection] : state.injections)
    inject[function] = {{"status", injection.status},
                        {"once", injection.once},
                        {"skip", injection.skip}};
  const json document = {
    {"format", format_version},
    {"plugged", state.plugged},
    {"mode", state.hardware_mode ? "hardware" : "software"},
    {"access_code", access},
    {"wrong_tries", state.wrong_tries},
    {"max_wrong_tries", state.max_wrong_tries},
    {"touch",
     {{"mode", touch_mode_text(state.touch.mode)},
      {"delay_ms", state.touch.delay_ms},
      {"timeout_ms", state.touch.timeout_ms},
      {"pending", state.touch.pending}}},
    {"applications",
     {{"240", records_to_json(state.otp_records)},
      {"1", records_to_json(state.policy_records)}}},
    {"inject", inject},
  };
  return document.dump(2) + "\n";
}

KeyState state_from_text(const std::string& text) {
  try {
    const json document = json::parse(text);
    if (!document.is_object())
      throw std::invalid_argument("the text is not a JSON object");
    // Comparing json with an int means a format given as a string, or as any other number, is
    // refused.
    if (document.at("format") != format_version)
      throw std::invalid_argument("unknown format version");
    KeyState state;
    state.plugged = document.at("plugged").get<bool>();
    const std::string mode = document.at("mode").get<std::string>();
    if (mode != "hardware" && mode != "software")
      throw std::invalid_argument("unknown mode '" + mode + "'");
    state.hardware_mode = mode == "hardware";
    // A present code needs a non-empty salt, a 32-byte hash (the size of a SHA-256 digest) and at
    // least one iteration.
    if (const json& access = document.at("access_code"); !access.is_null()) {
      AccessCode code;
      code.salt = from_hex(access.at("salt").get<std::string>(), "salt");
      code.hash = from_hex(access.at("pbkdf2_sha256").get<std::string>(),
                           "pbkdf2_sha256");
      code.iterations = get_u32(access, "iterations");
      if (code.salt.empty() || code.hash.size() != 32 || code.iterations == 0)
        throw std::invalid_argument("the access code's hash is incomplete");
      state.access_code = std::move(code);
    }
    state.wrong_tries = get_u32(document, "wrong_tries");
    state.max_wrong_tries = get_u32(document, "max_wrong_tries");
    // Zero is refused, because a limit of 0 wrong tries is never written by this code path.
    if (state.max_wrong_tries == 0)
      throw std::invalid_argument("max_wrong_tries is 0");
    const json& touch = document.at("touch");
    state.touch.mode = touch_mode_from(touch.at("mode").get<std::string>());
    state.touch.delay_ms = get_u32(touch, "delay_ms");
    state.touch.timeout_ms = get_u32(touch, "timeout_ms");
    state.touch.pending = get_u32(touch, "pending");
    const json& apps = document.at("applications");
    state.otp_records = records_from_json(apps.at("240"), "240");
    state.policy_records = records_from_json(apps.at("1"), "1");
    // Every key under "inject" must name a known function; an unknown one fails the whole read.
    for (const auto& [function, injection] : document.at("inject").items()) {
      if (!is_function_name(function))
        throw std::invalid_argument("injection for unknown function '"
                                    + function + "'");
      // Files written before calls could be skipped have no count.
      state.injections[function] = {
        get_u32(injection, "status"), injection.at("once").get<bool>(),
        injection.contains("skip") ? get_u32(injection, "skip") : 0};
    }
    return state;
  } catch (const json::parse_error& e) {
    // The parser's own message quotes the text it stopped in, which may be
    // part of a secret: only the place is told.
    throw std::invalid_argument("not JSON from byte " + std::to_string(e.byte));
  } catch (const json::exception& e) {
    // Other json errors, such as a missing key found by at() or a wrong type found by get(), keep
    // their own message.
    throw std::invalid_argument(e.what());
  }
}

} // namespace qvsim
