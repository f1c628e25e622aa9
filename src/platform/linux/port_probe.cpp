#include "platform/port_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "platform/files.h"

namespace tessellane_desktop::platform {
namespace {

// The socket tables list every socket of the network namespace; a busy
// machine has some ten thousand, about 150 bytes each.
constexpr std::size_t kMaxTableBytes = 64u << 20;

// 127.0.0.1 as the tables write it: IPv4 sockets, and IPv6 sockets that took
// an IPv4 connection (mapped addresses).
constexpr std::string_view kLoopbackV4 = "0100007F";
constexpr std::string_view kLoopbackMapped = "0000000000000000FFFF00000100007F";

// TIME_WAIT entries outlive their socket and carry no owner.
constexpr std::string_view kTimeWait = "06";

std::string_view next_field(std::string_view& line) {
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const auto end = line.find_first_of(" \t");
  const auto field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

// "ADDRESS:PORT" with the port in hexadecimal.
bool is_end(std::string_view field, std::string_view address, std::uint16_t port) {
  const auto colon = field.rfind(':');
  if (colon == std::string_view::npos || field.substr(0, colon) != address) return false;
  const auto digits = field.substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  return error == std::errc() && end == digits.data() + digits.size() && value == port;
}

std::optional<std::uint32_t> owner_in_file(const char* path, std::string_view address, std::uint16_t port,
                                           std::uint16_t peer_port) {
  const auto bytes = read_file(path, kMaxTableBytes);
  if (!bytes) return std::nullopt;
  const std::string_view table(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return socket_owner_in_table(table, address, port, address, peer_port);
}

}  // namespace

std::optional<std::uint32_t> socket_owner_in_table(std::string_view table, std::string_view local_address,
                                                   std::uint16_t local_port, std::string_view remote_address,
                                                   std::uint16_t remote_port) {
  while (!table.empty()) {
    const auto newline = table.find('\n');
    std::string_view line = table.substr(0, newline);
    table.remove_prefix(newline == std::string_view::npos ? table.size() : newline + 1);
    // sl local rem st tx:rx tr:when retrnsmt uid ...
    (void)next_field(line);
    const auto local = next_field(line);
    const auto remote = next_field(line);
    const auto state = next_field(line);
    if (!is_end(local, local_address, local_port) || !is_end(remote, remote_address, remote_port) || state == kTimeWait)
      continue;
    for (int skip = 0; skip < 3; ++skip) (void)next_field(line);
    const auto uid = next_field(line);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), value);
    if (error == std::errc() && end == uid.data() + uid.size() && !uid.empty()) return value;
  }
  return std::nullopt;
}

PortAnswer probe_loopback_port(std::uint16_t port, std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return PortAnswer::Closed;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return PortAnswer::Closed;
    // One wait for the whole time-out: a signal that cuts it short ends the
    // probe as not answered rather than stretching it.
    pollfd watch{fd, POLLOUT, 0};
    if (::poll(&watch, 1, static_cast<int>(timeout.count())) <= 0) return PortAnswer::Closed;
    // Writable also means "failed" for a refused connection: the socket's
    // pending error tells the two apart.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return PortAnswer::Closed;
  }

  // The socket that accepted this connection is the one whose remote end is
  // ours; it carries the owner of the listening socket it came from. Whoever
  // listens, on which address or family, that is the one that answered.
  sockaddr_in mine{};
  socklen_t length = sizeof mine;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length) != 0) return PortAnswer::NotOurs;
  const std::uint16_t my_port = ntohs(mine.sin_port);
  auto owner = owner_in_file("/proc/net/tcp", kLoopbackV4, port, my_port);
  if (!owner) owner = owner_in_file("/proc/net/tcp6", kLoopbackMapped, port, my_port);
  return owner && *owner == ::geteuid() ? PortAnswer::Ours : PortAnswer::NotOurs;
}

}  // namespace tessellane_desktop::platform
