#pragma once

/// A plain TCP connection to the service's address (127.0.0.1:12900): the
/// socket, or -1 when nothing accepts there. The caller closes it.
int connect_to_service_port();

/// Whether something accepts connections on the service's address.
bool service_port_open();
