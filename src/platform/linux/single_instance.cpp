/*
 * Keeps one running instance per identifier and user. The first start takes an exclusive flock on
 * a lock file in each usable folder and listens on a Unix socket beside it. A later start finds a
 * lock held by another process and sends its command line, working folder and startup id over that
 * socket instead. acquire decides which of these a start is, retrying until its patience runs out.
 * The first instance calls accept_one for each incoming connection, and its destructor removes the
 * sockets only while it still holds the locks.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/env.h"

namespace tessellane_desktop::platform {
namespace {

// Upper bound on a received message (1 MiB). decode also uses it to cap the argument count, since
// every field costs at least 4 bytes.
constexpr std::size_t kMaxMessage = 1 << 20;

// A field is its byte length as a native-order 32-bit value, then the bytes; both ends run on the
// same machine, so the order matches.
void put_field(std::string& out, std::string_view field) {
  auto size = static_cast<std::uint32_t>(field.size());
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.append(field);
}

// Layout: argument count, working folder, one field per argument, then the startup id if any. For
// example, cwd "/h" and args {"a"} give 4 + (4+2) + (4+1) = 15 bytes.
std::string encode(const HandOver& hand_over) {
  std::string out;
  auto count = static_cast<std::uint32_t>(hand_over.args.size());
  out.append(reinterpret_cast<const char*>(&count), sizeof count);
  put_field(out, hand_over.cwd);
  for (const auto& arg : hand_over.args) put_field(out, arg);
  // After the arguments, only when there is one: a message without it reads as before.
  if (!hand_over.startup_id.empty()) put_field(out, hand_over.startup_id);
  return out;
}

// Yields nothing, never a partial hand-over, when a declared length runs past the end or bytes
// remain after the optional startup id.
std::optional<HandOver> decode(std::string_view in) {
  auto take_u32 = [&in](std::uint32_t& value) {
    if (in.size() < sizeof value) return false;
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return true;
  };
  auto take_field = [&](std::string& field) {
    std::uint32_t size = 0;
    if (!take_u32(size) || in.size() < size) return false;
    field.assign(in.substr(0, size));
    in.remove_prefix(size);
    return true;
  };
  HandOver result;
  std::uint32_t count = 0;
  // The count is checked before resize, so a forged count cannot force a huge allocation.
  if (!take_u32(count) || count > kMaxMessage / 4 || !take_field(result.cwd)) return std::nullopt;
  result.args.resize(count);
  for (auto& arg : result.args)
    if (!take_field(arg)) return std::nullopt;
  // Whatever follows the arguments must be exactly one startup id field.
  if (!in.empty() && !take_field(result.startup_id)) return std::nullopt;
  if (!in.empty()) return std::nullopt;
  return result;
}

// The caller keeps the path shorter than sun_path (acquire checks it), so the copy with its
// terminating NUL fits.
sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll.
int left_ms(Clock::time_point deadline) {
  // Rounded up, so a deadline 0.3 ms away still waits 1 ms instead of polling with zero. A passed
  // deadline gives 0, and the cap keeps the value within an int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 60'000)) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd watch{fd, events, 0};
    const int ready = poll(&watch, 1, left_ms(deadline));
    if (ready > 0) return true;
    // A timeout, or any error other than an interrupted call, ends the wait as false.
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Writes everything on a non-blocking socket before the deadline.
Result<void> send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // When the socket buffer is full, waits for room, but only until the deadline.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline)) continue;
    if (n < 0) return os_error("send");
    return os_error("send", {}, std::make_error_code(std::errc::timed_out));
  }
  return success();
}

enum class Delivery { NotConnected, Queued, Taken };

// Sends the hand-over to the instance listening at `path`. Nothing blocks:
// a full queue (the instance not taking connections) counts as not
// connected, and the instance's acknowledgement is awaited until the
// deadline only. A message written whole stays queued for the instance even
// when this process ends before it is taken.
Delivery send_hand_over(const std::string& path, const HandOver& hand_over, Clock::time_point deadline) {
  // Non-blocking, so connecting to a listener with a full backlog fails at once. That counts as
  // NotConnected, and acquire retries.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Delivery::NotConnected;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  auto address = socket_address(path);
  int connected;
  while ((connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address)) != 0 && errno == EINTR) {
  }
  if (connected != 0) return Delivery::NotConnected;
  // Shutting down the write side ends the message; accept_one sees it as recv returning 0.
  if (!send_all(fd, encode(hand_over), deadline) || shutdown(fd, SHUT_WR) != 0) return Delivery::NotConnected;
  char ack = 0;
  // Taken needs the one acknowledgement byte. A close without it, an error or the deadline all
  // leave the message Queued.
  while (wait_for(fd, POLLIN, deadline)) {
    const ssize_t n = recv(fd, &ack, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n == 1 ? Delivery::Taken : Delivery::Queued;
  }
  return Delivery::Queued;
}

void close_all(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}

}  // namespace

// For uid 1000, /run/user and /tmp this gives /run/user/1000 (only when it is private), then
// /tmp/tessellane-desktop-1000; acquire tries the folders in that order.
std::vector<std::filesystem::path> single_instance_folders(const std::filesystem::path& run_user,
                                                           const std::filesystem::path& temp) {
  const std::string uid = std::to_string(geteuid());
  std::vector<std::filesystem::path> folders;
  // The system's folder for this user is never made here: it is the login
  // manager's, and is there while the user is logged in.
  if (is_private_folder(run_user / uid)) folders.push_back(run_user / uid);
  folders.push_back(temp / ("tessellane-desktop-" + uid));
  return folders;
}

// /proc/self/cmdline ends each argument with a NUL, so splitting on NUL adds no empty argument at
// the end. The working folder stays empty when it cannot be read. The first non-empty variable of
// the two becomes the startup id.
HandOver SingleInstance::this_process() {
  HandOver self;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    self.args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::error_code error;
  self.cwd = std::filesystem::current_path(error).string();
  for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
    if (const char* id = std::getenv(name); id && *id) {
      self.startup_id = id;
      break;
    }
  return self;
}

// Each pass starts its problems afresh. A folder that cannot be claimed, whose socket path is too
// long, or whose lock file fails to open or lock is recorded and skipped. No lock at all gives
// NoLock, and locks taken give First. A lock held elsewhere leads to a hand-over: Taken gives
// HandedOver, Queued gives Unreached, and NotConnected retries every 50 ms until the deadline.
SingleInstance::Acquired SingleInstance::acquire(std::string_view identifier, const HandOver& hand_over,
                                                const std::vector<std::filesystem::path>& folders,
                                                std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    Acquired acquired;
    std::vector<int> locks;
    std::vector<std::string> sockets;
    std::optional<std::string> held_elsewhere;  // the socket beside a lock another process holds
    for (const auto& folder : folders) {
      if (auto claimed = claim_private_folder(folder); !claimed) {
        acquired.problems.push_back(claimed.error());
        continue;
      }
      const std::string lock_path = (folder / (std::string(identifier) + ".lock")).string();
      const std::string socket_path = (folder / (std::string(identifier) + ".sock")).string();
      if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
        acquired.problems.push_back(
            os_error("bind", socket_path, std::make_error_code(std::errc::filename_too_long), "too long for a socket"));
        continue;
      }
      // O_NOFOLLOW refuses a symbolic link at the lock path.
      const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
      if (lock_fd < 0) {
        acquired.problems.push_back(os_error("open", lock_path));
        continue;
      }
      int locked;
      while ((locked = flock(lock_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      }
      // EWOULDBLOCK means another process holds this lock; the pass stops here, and the remaining
      // folders are not tried.
      if (locked != 0 && errno == EWOULDBLOCK) {
        close(lock_fd);
        held_elsewhere = socket_path;
        break;
      }
      if (locked != 0) {
        acquired.problems.push_back(os_error("flock", lock_path));
        close(lock_fd);
        continue;
      }
      locks.push_back(lock_fd);
      sockets.push_back(socket_path);
    }

    if (!held_elsewhere) {
      if (locks.empty()) {
        acquired.start = Start::NoLock;
        return acquired;
      }
      std::unique_ptr<SingleInstance> first(new SingleInstance());
      first->lock_fds_ = std::move(locks);
      for (const auto& socket_path : sockets) {
        // A socket left by an instance that was killed is ours to replace: we hold the lock.
        unlink(socket_path.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        auto address = socket_address(socket_path);
        // The socket file that bind creates gets owner-only permissions; the old mask is restored
        // right after.
        const mode_t old_mask = umask(077);
        // Names the first of the three steps that failed; a failed socket skips bind and listen.
        const char* failed = fd < 0                                                                 ? "socket"
                             : bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ? "bind"
                             : listen(fd, SOMAXCONN) != 0                                           ? "listen"
                                                                                                    : nullptr;
        umask(old_mask);
        if (!failed) {
          first->listen_fds_.push_back(fd);
          first->socket_paths_.push_back(socket_path);
        } else {
          acquired.problems.push_back(os_error(failed, socket_path));
          if (fd >= 0) close(fd);
        }
      }
      acquired.start = Start::First;
      acquired.instance = std::move(first);
      return acquired;
    }

    // Another process holds a lock: the running instance, or a start like
    // this one that is about to hand over too.
    close_all(locks);
    switch (send_hand_over(*held_elsewhere, hand_over, deadline)) {
      case Delivery::Taken:
        acquired.start = Start::HandedOver;
        return acquired;
      case Delivery::Queued:
        acquired.start = Start::Unreached;
        acquired.problems.push_back(fail("the running instance did not answer at " + *held_elsewhere));
        return acquired;
      case Delivery::NotConnected:
        break;
    }
    if (Clock::now() >= deadline) {
      acquired.start = Start::Unreached;
      acquired.problems.push_back(fail("the running instance could not be reached at " + *held_elsewhere));
      return acquired;
    }
    // Never sleeps past the deadline, so the check above ends the loop on time.
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - Clock::now()));
  }
}

// The connection is closed on every return. Only a message that decodes is answered.
Result<HandOver> SingleInstance::accept_one(int listen_fd) {
  const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return os_error("accept4");
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return os_error("getsockopt");
  // The sender must run as this process's real user id.
  if (peer.uid != getuid()) return fail("a hand-over from another user (uid " + std::to_string(peer.uid) + ") was refused");
  // The sender writes its whole message at once; one that drips or stalls is
  // given up after a second, so the event loop is never held longer.
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  std::string message;
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      message.append(buffer, static_cast<std::size_t>(n));
      // Checked after each append, so at most the limit plus one buffer is held.
      if (message.size() > kMaxMessage) return fail("a hand-over longer than its limit was refused");
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLIN, deadline)) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return fail("a hand-over that did not end within a second was dropped");
    return os_error("recv");
  }
  auto hand_over = decode(message);
  if (!hand_over) return fail("a malformed hand-over was refused");
  (void)send(fd, "1", 1, MSG_NOSIGNAL);
  return std::move(*hand_over);
}

// Empties lock_fds_, so a later destructor leaves the socket files in place.
void SingleInstance::release() {
  close_all(listen_fds_);
  close_all(lock_fds_);
}

SingleInstance::~SingleInstance() {
  // The sockets are ours to remove while we still hold the locks.
  if (!lock_fds_.empty())
    for (const auto& path : socket_paths_) unlink(path.c_str());
  release();
}

}  // namespace tessellane_desktop::platform
