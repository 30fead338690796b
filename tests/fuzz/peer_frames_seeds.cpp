// Writes the seeds of peer_frames_fuzzer into the folder given: the bytes of
// one connection each, a client's handshake then its frames.
//
//   peer_frames_seeds tests/fuzz/corpus/peer_frames_fuzzer
//
// Each frame is for the harness's node (its stand-in) from the client's, a
// node of fixed bytes, so that the seeds stay the same from run to run.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <caf/actor_system.hpp>
#include <caf/binary_serializer.hpp>
#include <caf/sec.hpp>

#include "common/config.hpp"
#include "common/fido_otp_actor.hpp"
#include "tests/fuzz/this_node_stand_in.hpp"
#include "tests/robustness/basp_frames.hpp"

using caf::io::basp::message_type;

namespace {

caf::node_id client_node() {
  caf::node_id::default_data::host_id_type host;
  host.fill(0x22);
  return caf::make_node_id(0x2222, host);
}

// Serializes each value in turn; if CAF reports an error, the result is an empty buffer. The
// const_cast is there because the serializer takes non-const references.
template <class... Ts>
bytes written(const Ts&... values) {
  bytes out;
  caf::binary_serializer sink{nullptr, out};
  if (sink(const_cast<Ts&>(values)...))
    out.clear();
  return out;
}

bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // Types are registered before the actor system is built so that message_payload can serialize
  // the message.
  register_fido_types(common_config);
  caf::actor_system sys{common_config};
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  auto put = [&](const std::string& name, const bytes& content) {
    std::ofstream{folder / name, std::ios::binary}.write(
      content.data(), static_cast<std::streamsize>(content.size()));
  };
  const auto client = client_node();
  const auto self = this_node_stand_in();
  const auto hello = client_handshake(client);
  const uint64_t actor = 5;
  const uint64_t request = caf::make_message_id(1).integer_value();
  const auto get_key = caf::make_message(get_atom::value, actor_fido_otp::value);
  // A direct message carries the payload alone; a routed one is preceded by source and destination
  // nodes.
  put("handshake_request",
      hello + basp_frame(message_type::direct_message, message_payload(sys, get_key),
                         request, 1, actor));
  put("handshake_routed_request",
      hello + basp_frame(message_type::routed_message,
                         written(client, self) + message_payload(sys, get_key),
                         request, 1, actor));
  // A monitor frame carries only the two nodes.
  put("handshake_monitor",
      hello + basp_frame(message_type::monitor_message, written(client, self), 0, 0, actor));
  bytes down;
  {
    // The locals are copies because the serializer takes non-const references; a failed write
    // exits 1 and leaves no down seed.
    caf::binary_serializer sink{sys, down};
    auto reason = caf::make_error(caf::sec::runtime_error);
    auto from = client;
    auto to = self;
    if (sink(from, to, reason))
      return 1;
  }
  put("handshake_down", hello + basp_frame(message_type::down_message, down, 0, actor, 0));
  put("handshake_heartbeat", hello + basp_header(message_type::heartbeat, 0));
  // Frames marked as handshakes already start a connection themselves; every other frame follows
  // the client's hello.
  for (const auto& frame : frames_carrying(sys, uri_node(bad_variant_tag),
                                           config_value_with_tag(bad_variant_tag),
                                           self, actor))
    put("bad_tag_" + frame.name, frame.handshake ? frame.frame : hello + frame.frame);
  return 0;
}
