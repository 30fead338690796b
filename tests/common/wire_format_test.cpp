// The binary form of the shared records, as CAF's own serializer writes them
// on the connection, and their text form.

#include <string>
#include <vector>

#include <caf/binary_deserializer.hpp>
#include <caf/binary_serializer.hpp>
#include <caf/deep_to_string.hpp>
#include <gtest/gtest.h>

#include "common/fido_types.hpp"

namespace {

// Serializes with CAF's binary serializer into a char buffer, fails the current test when the
// serializer returns an error, and hands the bytes back as unsigned values so they compare
// directly with hex literals.
template <class T>
std::vector<uint8_t> to_bytes(T value) {
  std::vector<char> buf;
  caf::binary_serializer sink{nullptr, buf};
  EXPECT_FALSE(sink(value));
  return {buf.begin(), buf.end()};
}

// The target starts value-initialised (an atom would otherwise start out
// undefined), a value that no case expects: a field that the reader leaves
// alone shows.
template <class T>
T from_bytes(const std::vector<uint8_t>& bytes) {
  std::vector<char> buf{bytes.begin(), bytes.end()};
  caf::binary_deserializer source{nullptr, buf};
  T result{};
  EXPECT_FALSE(source(result));
  // Every byte must be consumed, so input with trailing bytes, or a reader that stops early, fails
  // here even when reading itself reported success.
  EXPECT_EQ(source.remaining(), 0u);
  return result;
}

// head is taken by value, so the caller's vector stays unchanged; the tests use it to put a list's
// element count in front of an encoded record.
std::vector<uint8_t> concat(std::vector<uint8_t> head,
                            const std::vector<uint8_t>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(WireFormat, RecordAndListMatchTheByteExamples) {
  OtpTokenInfo ab{"ab", 30};
  // The record as the test expects it: the name length 2, the two name bytes, then 30 in four
  // bytes with the high byte first.
  std::vector<uint8_t> record{0x02, 0x61, 0x62, 0x00, 0x00, 0x00, 0x1E};
  EXPECT_EQ(to_bytes(ab), record);
  EXPECT_EQ(from_bytes<OtpTokenInfo>(record), ab);

  OtpTokenInfoList one{ab};
  // A list is written as its element count followed by each record in turn, so a one-element list
  // is the record with a leading 0x01.
  EXPECT_EQ(to_bytes(one), concat({0x01}, record));
  EXPECT_EQ(from_bytes<OtpTokenInfoList>(concat({0x01}, record)), one);

  // An empty list is only its zero count; an empty name below still writes its zero length before
  // the four bytes of the number.
  EXPECT_EQ(to_bytes(OtpTokenInfoList{}), std::vector<uint8_t>{0x00});
  EXPECT_EQ(to_bytes(OtpTokenInfo{"", 0}),
            (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00}));
}

// The length prefix carries seven bits per byte, the high bit marking that another byte follows:
// 127 fits in one byte, 128 needs 0x80 then 0x01, and 300 gives its low seven bits 0x2C with the
// high bit set, 0xAC, then 300 >> 7 = 2.
TEST(WireFormat, NameLengthIsAVariableLengthInteger) {
  struct {
    size_t length;
    std::vector<uint8_t> prefix;
  } cases[] = {{127, {0x7F}}, {128, {0x80, 0x01}}, {300, {0xAC, 0x02}}};
  for (const auto& c : cases) {
    OtpTokenInfo info{std::string(c.length, 'x'), 60};
    auto bytes = to_bytes(info);
    // Total size is the prefix, one byte per character and the four bytes of the number; for 300
    // that is 2 + 300 + 4 = 306.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length + 4) << c.length;
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin()))
      << c.length;
    EXPECT_EQ(from_bytes<OtpTokenInfo>(bytes), info) << c.length;
  }
}

TEST(WireFormat, PinPolicyResult) {
  // true is the single byte 0x01, and the empty message is only its zero length.
  EXPECT_EQ(to_bytes(PinPolicyResult{true, ""}),
            (std::vector<uint8_t>{0x01, 0x00}));
  PinPolicyResult broken{false, "The minimum PIN length allowed is 6"};
  EXPECT_EQ(from_bytes<PinPolicyResult>(to_bytes(broken)), broken);
}

TEST(WireFormat, TruncatedRecordFailsToRead) {
  // Five of the seven bytes of the "ab", 30 record, so the number is cut short and reading must
  // return an error.
  std::vector<char> buf{0x02, 0x61, 0x62, 0x00, 0x00};
  caf::binary_deserializer source{nullptr, buf};
  OtpTokenInfo info;
  EXPECT_TRUE(static_cast<bool>(source(info)));
}

TEST(WireFormat, AtomsTravelAsTheirEncodedText) {
  // CAF 0.17 writes an atom as its 64-bit encoded text, so both programs
  // must agree on the atom texts.
  auto bytes = to_bytes(info_atom::value);
  // An atom takes eight bytes however long its text is.
  EXPECT_EQ(bytes.size(), 8u);
  EXPECT_EQ(from_bytes<caf::atom_value>(bytes), caf::atom("info"));
  // The type actor_fido_otp carries the atom text "fido_otp", so its bytes equal those of that
  // atom.
  EXPECT_EQ(to_bytes(actor_fido_otp::value), to_bytes(caf::atom("fido_otp")));
}

// Strings print quoted, with quotes, newlines and backslashes escaped; atom types print as their
// registered type name followed by "()", not as their atom text.
TEST(TextForm, ValuesPrintAsTheirRegisteredForm) {
  struct {
    std::string printed;
    std::string expected;
  } cases[] = {
    {caf::deep_to_string(OtpTokenInfo{"ab", 30}), R"(OtpTokenInfo("ab", 30))"},
    {caf::deep_to_string(OtpTokenInfo{"", 0}), R"(OtpTokenInfo("", 0))"},
    {caf::deep_to_string(OtpTokenInfo{"say \"hi\"\n", 60}),
     R"(OtpTokenInfo("say \"hi\"\n", 60))"},
    {caf::deep_to_string(OtpTokenInfoList{}), "[]"},
    {caf::deep_to_string(OtpTokenInfoList{{"a", 30}, {"b", 60}}),
     R"([OtpTokenInfo("a", 30), OtpTokenInfo("b", 60)])"},
    {caf::deep_to_string(PinPolicyResult{true, ""}),
     R"(PinPolicyResult(true, ""))"},
    {caf::deep_to_string(PinPolicyResult{false, "x\\y"}),
     R"(PinPolicyResult(false, "x\\y"))"},
    {caf::deep_to_string(get_atom::value), "get_atom()"},
    {caf::deep_to_string(actor_fido_otp::value), "actor_fido_otp()"},
    {caf::deep_to_string(compliant_atom::value), "compliant_atom()"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.printed, c.expected);
}

// Each id follows from the entry's position in the type id block, so inserting or moving an entry
// shifts every later id and name lookup checked here.
TEST(TypeIdBlock, IdsFollowTheBlockOrder) {
  EXPECT_EQ(caf::type_id<general_error>::value, 200);
  EXPECT_EQ(caf::type_id<hello_atom>::value, 201);
  EXPECT_EQ(caf::type_id<actor_fido_otp>::value, 205);
  EXPECT_EQ(caf::type_id<tick_atom>::value, 208);
  EXPECT_EQ(caf::type_id<start_atom>::value, 212);
  EXPECT_EQ(caf::type_id<msg_atom>::value, 215);
  EXPECT_EQ(caf::type_id<has_atom>::value, 218);
  EXPECT_EQ(caf::type_id<compliant_atom>::value, 228);
  EXPECT_STREQ(caf::type_name_by_id<217>::value, "vector<OtpTokenInfo>");
  EXPECT_STREQ(caf::type_name_by_id<205>::value, "actor_fido_otp");
  EXPECT_STREQ(caf::type_name_by_id<229>::value, "PinPolicyResult");
}

} // namespace
