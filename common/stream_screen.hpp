#pragma once

#include <cstdint>
#include <vector>

/// Screens the BASP headers that a peer sends on one connection for
/// messages in a stream category (upstream or downstream). Neither program
/// takes streams, and CAF 0.17 reads the content of such a message as a
/// stream message without looking: an empty one crashes the process,
/// whichever actor of it receives the message. The screen follows the
/// protocol's framing: a header, then its payload when it announces one.
class stream_screen {
public:
  /// Looks at one block that the broker is about to read. True when it is
  /// the header of a direct or routed message in a stream category, which
  /// must not reach the broker as it is; notes it once as a warning, by its
  /// kind only.
  bool refuses(const std::vector<char>& block);

  /// Rewrites the refused header in `block`: a direct message goes to
  /// `sink` in the normal category instead of its receiver, with its
  /// request number kept, so that a request still gets an answer. A routed
  /// message, or any when `sink` is 0, gets an operation that does not
  /// exist, and the broker closes the connection.
  static void redirect(std::vector<char>& block, uint64_t sink);

private:
  bool header_next_ = true;
};
