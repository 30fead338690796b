// The rules of the PIN policy, applied to candidate codes.

#include <string>

#include <gtest/gtest.h>

#include "service/key/pin_compliance.hpp"

namespace {

// Builds a policy marked initialized, with the seven limits in order: length, digits, lowercase,
// uppercase, special, longest sequential run, most repeats.
PinPolicy rules(uint8_t min_length, uint8_t min_digits, uint8_t min_lower,
                uint8_t min_upper, uint8_t min_special, uint8_t max_seq,
                uint8_t max_repeat) {
  PinPolicy p;
  p.initialized = 1;
  p.min_length = min_length;
  p.min_digits = min_digits;
  p.min_lowercase = min_lower;
  p.min_uppercase = min_upper;
  p.min_special = min_special;
  p.max_sequential = max_seq;
  p.max_repeat = max_repeat;
  return p;
}

TEST(PinCompliance, Table) {
  // The checker's reason texts are compared literally, so these strings must match its wording
  // byte for byte.
  const std::string seq3 = "The maximum length of sequential letters allowed is 3";
  const std::string rep2 = "The maximum pairs of repeating letters allowed is 2";
  const std::string nul = "The PIN must not contain a NUL character.";
  // No minimums and run and repeat limits of 10, so among these cases only the NUL rule can fail
  // under it.
  auto loose = rules(0, 0, 0, 0, 0, 10, 10);
  // From the cases: a run counts steps of one up or down and may turn, as "1210" does; a limit of
  // 0 fails like 1 but reports 0; the first byte steps from a 0 before it, so "\x01" alone is a
  // run of two; any byte other than a digit or ASCII letter counts as special; and NUL wins over
  // length, which wins over runs, which win over class minimums.
  struct {
    const char* what;
    std::string code;
    PinPolicy policy;
    std::string reason; // empty: compliant
  } cases[] = {
    {"run up to the limit", "x123", rules(0, 0, 0, 0, 0, 3, 2), ""},
    {"run past the limit", "1234", rules(0, 0, 0, 0, 0, 3, 2), seq3},
    {"run down", "x4321", rules(0, 0, 0, 0, 0, 3, 2), seq3},
    {"run that turns", "1210", rules(0, 0, 0, 0, 0, 3, 2), seq3},
    {"sequence limit 0 acts as 1", "ab",
     rules(0, 0, 0, 0, 0, 0, 2),
     "The maximum length of sequential letters allowed is 0"},
    {"sequence limit 1", "ab", rules(0, 0, 0, 0, 0, 1, 2),
     "The maximum length of sequential letters allowed is 1"},
    {"two repeats pass", "xaab", rules(0, 0, 0, 0, 0, 9, 2), ""},
    {"three repeats fail", "xaaa", rules(0, 0, 0, 0, 0, 9, 2), rep2},
    {"repeat limit 0 acts as 1", "aa", rules(0, 0, 0, 0, 0, 9, 0),
     "The maximum pairs of repeating letters allowed is 0"},
    {"first byte 0x01 steps from the 0 before it", "\x01", rules(0, 0, 0, 0, 0, 1, 9),
     "The maximum length of sequential letters allowed is 1"},
    {"too short", "Ab1!", rules(6, 0, 0, 0, 0, 9, 9),
     "The minimum PIN length allowed is 6"},
    {"length wins over every other rule", "1111", rules(6, 9, 9, 9, 9, 1, 1),
     "The minimum PIN length allowed is 6"},
    {"a run wins over class minimums", "1234", rules(0, 0, 5, 0, 0, 2, 9),
     "The maximum length of sequential letters allowed is 2"},
    {"digits", "abcX!", rules(0, 1, 0, 0, 0, 9, 9),
     "The minimum number of numeric letter required is 1"},
    {"lowercase", "A1!", rules(0, 0, 1, 0, 0, 9, 9),
     "The minimum number of lowercase letter required is 1"},
    {"uppercase", "a1!", rules(0, 0, 0, 2, 0, 9, 9),
     "The minimum number of uppercase letter required 2"},
    {"special", "aB1", rules(0, 0, 0, 0, 1, 9, 9),
     "the minimum number of specical letter required is 1"},
    {"bytes from 0x80 are special", "\xc3\xa9", rules(2, 0, 0, 0, 2, 9, 9), ""},
    {"space and control bytes are special", " \t", rules(0, 0, 0, 0, 2, 9, 9), ""},
    {"empty code, no minimums", "", loose, ""},
    {"all classes met", "Pa5s-word", rules(6, 1, 1, 1, 1, 3, 2), ""},
    {"a NUL byte, whatever the rules", std::string{"Pa5s\0word", 9}, loose, nul},
    {"a NUL byte wins over length", std::string{"\0", 1}, rules(6, 1, 1, 1, 1, 3, 2), nul},
  };
  // An empty expected reason means compliant, so the flag and the reason are both checked against
  // it.
  for (const auto& c : cases) {
    auto result = check_pin_compliance(c.code, c.policy);
    EXPECT_EQ(result.is_compliant, c.reason.empty()) << c.what;
    EXPECT_EQ(result.reason, c.reason) << c.what;
  }
}

} // namespace
