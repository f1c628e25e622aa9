#pragma once
// TCP reachability of a local service.
#include <chrono>
#include <cstdint>

namespace tessellane_desktop::platform {

// True when a TCP connection to the IPv4 loopback address 127.0.0.1 at
// `port` is established within `timeout`. Nothing is sent; the connection is
// closed at once. A service that listens on the IPv6 loopback alone answers false.
bool probe_loopback_port(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace tessellane_desktop::platform
