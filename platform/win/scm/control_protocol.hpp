#pragma once

// The two conversations of a started service.
//
// Channel: a SOCK_SEQPACKET socket pair between the SCM process of the
// service and the service's process, which inherits its end as the
// descriptor named by TRIVOND_SCM_CHANNEL. The SCM sends `start` (the
// service name) before the program runs, then `control` messages; the
// service answers `connected`, sends `status` reports, and `control_done`
// once its handler has returned.
//
// Control socket: a Unix stream socket `control` in the run directory, on
// which the SCM process serves one request per connection: `control` (reply
// when the handler has returned, or at once with the reason it was refused)
// or `wait_stopped` (reply once the service has stopped and its process has
// ended).

#include <chrono>
#include <string>

#include "win/base/types.hpp"
#include "win/scm/scm.hpp"

namespace trivond::win::scm {

constexpr const char* channel_variable = "TRIVOND_SCM_CHANNEL";

enum class ChannelKind : DWORD { start = 1, connected = 2, status = 3, control = 4, control_done = 5 };

struct ChannelMessage {
  ChannelKind kind;
  DWORD control;
  SERVICE_STATUS status;
  WCHAR name[257];
};

/// Sends one message; false when the peer is gone.
bool send_channel(int fd, const ChannelMessage& message);
/// Receives one message; false on end, error or a malformed message.
bool receive_channel(int fd, ChannelMessage& message);

enum class RequestKind : DWORD { control = 1, wait_stopped = 2 };

struct ControlRequest {
  RequestKind kind;
  DWORD control;
};

struct ControlReply {
  LONG error;
  SERVICE_STATUS status;
};

bool write_exact(int fd, const void* data, std::size_t size);
/// Reads size bytes, waiting at most timeout in all: 0, ETIMEDOUT, or
/// ECONNRESET when the peer closed or failed first.
int read_exact(int fd, void* data, std::size_t size, std::chrono::milliseconds timeout);

/// Connects to the control socket of the service; -1 when no SCM process
/// serves it.
int connect_control_socket(const std::wstring& service_name);

/// Binds and listens on the control socket of the service (replacing a stale
/// one); -1 with errno on failure.
int listen_control_socket(const std::wstring& service_name);

/// Sends one request and waits for its reply. ERROR_SERVICE_NOT_ACTIVE when
/// the service's SCM process is not there or ends before replying,
/// ERROR_SERVICE_REQUEST_TIMEOUT when no reply comes in time.
LONG request_control(const std::wstring& service_name, const ControlRequest& request,
                     std::chrono::milliseconds timeout, ControlReply& reply);

} // namespace trivond::win::scm
