// Frames that carry a value CAF 0.17 cannot read: a node ID of the URI kind
// whose host has a type tag that names no type, or a config_value whose type
// tag names none. CAF throws where it reads them, on the thread that reads
// the peer's bytes, and nothing there catches it: read by a BASP worker or
// the broker's multiplexer, such a frame ended the process; read as a
// client's handshake or a monitor message, it ended the BASP broker, and
// every later client was refused. Each must close its own connection only,
// and so must the frames below that CAF reads wrongly in other ways.

#include <set>
#include <stdexcept>

#include "tests/robustness/basp_reading.hpp"
#include "tests/robustness/port_fixture.hpp"
#include "tests/support/occurrences.hpp"

using caf::io::basp::header;

namespace caf::io::basp {

// How a test's parameter names an operation.
void PrintTo(message_type operation, std::ostream* out) {
  *out << to_string(operation);
}

} // namespace caf::io::basp

namespace {

const std::vector<std::string> frame_names = {
  "stage_node",           "routed_source",  "message_node",
  "message_config_value", "handshake_node", "monitor_source",
};

std::pair<header, bytes> split(const bytes& frame) {
  header hdr;
  caf::binary_deserializer source{nullptr, frame};
  if (source(hdr))
    return {};
  return {hdr, bytes(frame.begin() + caf::io::basp::header_size, frame.end())};
}

// The frames are what CAF reads, but for the type tag: with tags that name
// a type, CAF reads each whole; with ours, it throws.
TEST(FramesThatDoNotDecode, AreWhatCAFReadsButForTheTag) {
  auto& sys = test_actor_system();
  const uint64_t actor = 7;
  for (uint8_t tag : {uint8_t{0}, bad_variant_tag}) {
    const auto node = uri_node(tag);
    const auto value = config_value_with_tag(tag);
    ASSERT_FALSE(node.empty());
    ASSERT_FALSE(value.empty());
    const auto frames = frames_carrying(sys, node, value, sys.node(), actor);
    std::set<std::string> names;
    for (const auto& frame : frames) {
      SCOPED_TRACE(frame.name + " with the tag " + std::to_string(tag));
      names.insert(frame.name);
      auto [hdr, payload] = split(frame.frame);
      ASSERT_TRUE(caf::io::basp::valid(hdr));
      ASSERT_EQ(hdr.payload_len, payload.size());
      basp_reading reading{sys};
      if (tag == 0) {
        auto result = reading(hdr, &payload);
        EXPECT_FALSE(result.error) << sys.render(result.error);
        EXPECT_EQ(result.left, 0u);
      } else {
        try {
          auto result = reading(hdr, &payload);
          ADD_FAILURE() << "read: " << sys.render(result.error);
        } catch (const std::runtime_error& thrown) {
          EXPECT_STREQ(thrown.what(), "invalid type found");
        }
      }
    }
    EXPECT_EQ(names, std::set<std::string>(frame_names.begin(), frame_names.end()));
  }
}

class FrameThatDoesNotDecode : public BadInputOnThePort,
                               public testing::WithParamInterface<std::string> {};

// On a connection of its own, after our handshake (or as the handshake):
// the service closes that connection and goes on as it was.
TEST_P(FrameThatDoesNotDecode, ClosesOnlyItsConnection) {
  uint64_t front = 0;
  greeted(front);
  ASSERT_NE(front, 0u);
  const auto frames = frames_carrying(test_actor_system(), uri_node(bad_variant_tag),
                                      config_value_with_tag(bad_variant_tag),
                                      service_node, front);
  auto frame = std::find_if(frames.begin(), frames.end(),
                            [](const named_frame& f) { return f.name == GetParam(); });
  ASSERT_NE(frame, frames.end());
  auto conn = frame->handshake ? greeted(front) : handshaken(front);
  ASSERT_TRUE(conn->send(frame->frame));
  EXPECT_TRUE(conn->closed_by_service(std::chrono::seconds(10)));
  expect_service_unharmed();
  const auto output = service->output();
  for (const char* sign : {"invalid type found", "terminate", "unhandled exception"})
    EXPECT_EQ(output.find(sign), std::string::npos) << sign << " in\n" << output;
  // One note of the frame: its connection closed, as it did not decode.
  EXPECT_EQ(occurrences(output, "[warning]"), 1u) << output;
  EXPECT_EQ(occurrences(output, "[message_screen] closed a connection: a frame of its peer did not decode"), 1u) << output;
}

INSTANTIATE_TEST_SUITE_P(Each, FrameThatDoesNotDecode, testing::ValuesIn(frame_names),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// A message whose content stops decoding partway, before a value that CAF
// cannot read: CAF 0.17 drops the error of a message's content where the
// message is read as part of a frame, so a reading that stops early still
// reads as a whole frame, and the broker's reading goes on past that point.
// Here a list of two config_values that holds only the first one's type
// tag, which names no type: the process ended.
TEST_F(BadInputOnThePort, AMessageCutShortBeforeABadTagClosesItsConnection) {
  const auto list = config_value_list_cut_short(bad_variant_tag);
  ASSERT_FALSE(list.empty());
  uint64_t front = 0;
  auto conn = handshaken(front);
  ASSERT_TRUE(conn->send(request_to(front, payload_claiming("@<>+@config_value", list))));
  EXPECT_TRUE(conn->closed_by_service(std::chrono::seconds(10)));
  expect_service_unharmed();
  const auto output = service->output();
  EXPECT_EQ(output.find("invalid type found"), std::string::npos) << output;
}

// The header of a handshake that announces no payload: CAF's broker reads
// the handshake's payload all the same, through a null pointer, and the
// process ended with a segmentation fault. A server's handshake is valid
// with any version but 0.
class HandshakeWithoutPayload
  : public BadInputOnThePort,
    public testing::WithParamInterface<caf::io::basp::message_type> {};

TEST_P(HandshakeWithoutPayload, ClosesOnlyItsConnection) {
  using caf::io::basp::message_type;
  uint64_t front = 0;
  auto conn = greeted(front);
  const uint64_t version = GetParam() == message_type::server_handshake ? 1 : 0;
  ASSERT_TRUE(conn->send(basp_header(GetParam(), 0, version)));
  EXPECT_TRUE(conn->closed_by_service(std::chrono::seconds(10)));
  expect_service_unharmed();
}

INSTANTIATE_TEST_SUITE_P(Each, HandshakeWithoutPayload,
                         testing::Values(caf::io::basp::message_type::server_handshake,
                                         caf::io::basp::message_type::client_handshake),
                         [](const auto& info) { return to_string(info.param); });

} // namespace
