#pragma once
// TCP reachability of a local service, and whose it is.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessellane_desktop::platform {

// Who accepted a connection to the IPv4 loopback address at a port.
enum class PortAnswer {
  Closed,   // nobody, within the time-out
  Ours,     // a socket of this user
  NotOurs,  // a socket of another user, or one whose owner cannot be told
};

// Connects to 127.0.0.1 at `port` within `timeout` and asks the system whose
// socket took the connection. Nothing is sent; the connection is closed at
// once. A service that listens on the IPv6 loopback alone is Closed.
PortAnswer probe_loopback_port(std::uint16_t port, std::chrono::milliseconds timeout);

// In the text of the kernel's TCP socket table (/proc/net/tcp or tcp6): the
// owner (user id) of the live socket whose local end is `local_address` at
// `local_port` and whose remote end is `remote_address` at `remote_port`,
// addresses written as the table writes them ("0100007F" for 127.0.0.1).
// Nothing when the table holds no such socket.
std::optional<std::uint32_t> socket_owner_in_table(std::string_view table, std::string_view local_address,
                                                   std::uint16_t local_port, std::string_view remote_address,
                                                   std::uint16_t remote_port);

}  // namespace tessellane_desktop::platform
