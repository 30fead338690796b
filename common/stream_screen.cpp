/*
 * Each block that the broker is about to read is taken as either a BASP header or the payload that
 * the previous header announced, and `header_next_` tracks which one comes next. A refused header
 * is rewritten in place by `redirect`. A block that does not decode as a header is let through
 * unchanged.
 */
#include "common/stream_screen.hpp"

#include <optional>

#include <caf/binary_deserializer.hpp>
#include <caf/binary_serializer.hpp>
#include <caf/io/basp/header.hpp>
#include <caf/message_id.hpp>
#include <spdlog/spdlog.h>

using caf::io::basp::header;
using caf::io::basp::message_type;

namespace {

std::optional<header> read_header(const std::vector<char>& block) {
  // Only a block of exactly the fixed header size can be a header; any other size is let through.
  if (block.size() != caf::io::basp::header_size)
    return std::nullopt;
  header hdr;
  caf::binary_deserializer source{nullptr, block};
  if (source(hdr))
    return std::nullopt;
  return hdr;
}

bool carries_message(const header& hdr) {
  return hdr.operation == message_type::direct_message
         || hdr.operation == message_type::routed_message;
}

const char* kind_of(caf::message_id mid) {
  if (mid.is_response())
    return "a response";
  if (mid.is_request())
    return "a request";
  return "no request";
}

} // namespace

bool stream_screen::refuses(const std::vector<char>& block) {
  // This block is the payload of the header before it and is passed on unread; the block after it
  // is a header again.
  if (!header_next_) {
    header_next_ = true;
    return false;
  }
  auto hdr = read_header(block);
  if (!hdr)
    return false; // the broker drops the connection
  // With payload_len 0, another header follows at once; otherwise the next block is this header's
  // payload.
  header_next_ = hdr->payload_len == 0;
  if (!carries_message(*hdr))
    return false;
  // For direct and routed messages, operation_data holds the message ID, and the ID's category
  // marks stream messages.
  auto mid = caf::message_id{hdr->operation_data};
  if (!mid.is_stream_message())
    return false;
  spdlog::warn("[stream_screen] refused a message of the {} stream category from a peer ({})",
               mid.is_upstream_message() ? "upstream" : "downstream",
               kind_of(mid));
  return true;
}

void stream_screen::redirect(std::vector<char>& block, uint64_t sink) {
  auto hdr = read_header(block);
  if (!hdr)
    return;
  if (hdr->operation == message_type::direct_message && sink != 0) {
    auto mid = caf::message_id{hdr->operation_data};
    // Only the category changes, so the request and response bits stay and a request to the sink
    // still gets an answer.
    hdr->operation_data
      = mid.with_category(caf::message_id::normal_message_category).integer_value();
    // With the flag cleared, the actor ID now in dest_actor is the receiver.
    hdr->flags = static_cast<uint8_t>(hdr->flags & ~header::named_receiver_flag);
    hdr->dest_actor = sink;
  } else {
    hdr->operation = static_cast<message_type>(0xFF);
  }
  // The header is serialized again into the same block.
  block.clear();
  caf::binary_serializer sink_bytes{nullptr, block};
  if (sink_bytes(*hdr))
    block.clear(); // the broker drops the connection
}
