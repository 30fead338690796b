/*
 * Tests base64_encode and base64_decode on fixed vectors, random round trips, rejected inputs and
 * the decoder's handling of padding. The fixture swaps spdlog's default logger for one writing
 * bare messages into a string during SetUp, and restores the saved one in TearDown. Tests built on
 * it can therefore compare the exact log text.
 */
#include "service/key/base64.hpp"

#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "common/errors.hpp"

namespace {

/// Routes the default logger into a string for one test.
class Base64Decode : public ::testing::Test {
protected:
  void SetUp() override {
    saved_ = spdlog::default_logger();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    // The %v pattern keeps only the message, so each expected line is the text plus a newline.
    sink->set_pattern("%v");
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  }
  void TearDown() override {
    spdlog::set_default_logger(saved_);
  }

  std::ostringstream log_;
  std::shared_ptr<spdlog::logger> saved_;
};

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
    {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
    {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes), text);
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

TEST(Base64, Any34BytesGive48CharactersEndingInPaddingAndComeBack) {
  std::mt19937 random(34);
  for (int round = 0; round < 100; ++round) {
    std::string bytes(34, '\0');
    for (char& byte : bytes)
      byte = static_cast<char>(round == 0 ? 0xFF : random() & 0xFF);
    const std::string text = base64_encode(bytes);
    // 34 bytes are 11 full groups of three, giving 44 characters, plus one leftover byte, which
    // encodes as two characters and "==": 48 in all. Round 0 uses all 0xFF bytes.
    ASSERT_EQ(text.size(), 48u);
    EXPECT_EQ(text.substr(46), "==");
    auto decoded = base64_decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST_F(Base64Decode, FailuresLogTheirReasonAndGiveInvalidInput) {
  const std::pair<std::string, std::string> cases[] = {
    {"abc", "[base64_decode] len not 4 multipliers. len=3\n"},
    {"ab#d", "[base64_decode] 35 is not in b54 table\n"},
    {"ab\xc8" "d", "[base64_decode] 200 is not in b54 table\n"},
  };
  for (const auto& [text, line] : cases) {
    // Empties the log before each case so that only that case's line is compared.
    log_.str("");
    auto decoded = base64_decode(text);
    ASSERT_FALSE(decoded) << text;
    EXPECT_EQ(print_error(decoded.error()),
              print_error(make_general_error("Invalid base64 input.")));
    EXPECT_EQ(log_.str(), line);
  }
}

TEST_F(Base64Decode, FirstPaddingEndsTheTextAndLeftoverBitsAreDropped) {
  const std::string policy_text = "ARAREhMUFRYXGBkaGxwdHh8IBwYFBAMCAc2rAQIDBAUGBw==";
  const auto policy = base64_decode(policy_text);
  ASSERT_TRUE(policy);
  // Whatever follows the first '=' is not looked at, not even bad bytes.
  auto tail_ignored = base64_decode(policy_text.substr(0, 47) + "#!x?a");
  ASSERT_TRUE(tail_ignored);
  EXPECT_EQ(*tail_ignored, *policy);
  // 'J' carries low bits beyond the last whole byte; they are dropped.
  auto leftover = base64_decode("QUJ=");
  ASSERT_TRUE(leftover);
  EXPECT_EQ(*leftover, "AB");
  EXPECT_EQ(log_.str(), "");
}

TEST(Base64, FortyEightCharactersWithoutPaddingDecodeTo36Bytes) {
  // 48 characters are 12 groups of four, each giving three bytes: 36.
  auto decoded = base64_decode(std::string(48, 'A'));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 36u);
}

} // namespace
