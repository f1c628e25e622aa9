#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

constexpr std::size_t kMaxMessage = 1 << 20;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void put_field(std::string& out, std::string_view field) {
  auto size = static_cast<std::uint32_t>(field.size());
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.append(field);
}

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
  if (!take_u32(count) || count > kMaxMessage / 4 || !take_field(result.cwd)) return std::nullopt;
  result.args.resize(count);
  for (auto& arg : result.args)
    if (!take_field(arg)) return std::nullopt;
  if (!in.empty() && !take_field(result.startup_id)) return std::nullopt;
  if (!in.empty()) return std::nullopt;
  return result;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Sends the hand-over and waits for the receiver's acknowledgement, so that
// this process ends only once the running instance has the message.
bool send_hand_over(const std::string& path, const HandOver& hand_over) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  auto address = socket_address(path);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) {
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string message = encode(hand_over);
    ok = write_all(fd, message.data(), message.size()) && shutdown(fd, SHUT_WR) == 0;
    char ack = 0;
    ok = ok && recv(fd, &ack, 1, 0) == 1;
  }
  close(fd);
  return ok;
}

}  // namespace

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

SingleInstance::Acquired SingleInstance::acquire(std::string_view identifier, const HandOver& hand_over,
                                                const std::vector<std::filesystem::path>& folders) {
  Acquired acquired;
  for (const auto& folder : folders) {
    if (auto problem = claim_private_folder(folder)) {
      acquired.problems.push_back(std::move(*problem));
      continue;
    }
    const std::string lock_path = (folder / (std::string(identifier) + ".lock")).string();
    const std::string socket_path = (folder / (std::string(identifier) + ".sock")).string();
    if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
      acquired.problems.push_back("the path " + socket_path + " is too long for a socket");
      continue;
    }
    const int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_fd < 0) {
      acquired.problems.push_back("cannot open " + lock_path + ": " + std::strerror(errno));
      continue;
    }
    int locked;
    while ((locked = flock(lock_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0 && errno != EWOULDBLOCK) {
      acquired.problems.push_back("cannot lock " + lock_path + ": " + std::strerror(errno));
      close(lock_fd);
      continue;
    }
    if (locked != 0) {
      // Held: the running instance may still be binding its socket, so try for a moment.
      close(lock_fd);
      acquired.start = Start::Unreached;
      for (int attempt = 0; attempt < 40; ++attempt) {
        if (send_hand_over(socket_path, hand_over)) {
          acquired.start = Start::HandedOver;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (acquired.start == Start::Unreached)
        acquired.problems.push_back("the running instance did not answer at " + socket_path);
      return acquired;
    }
    std::unique_ptr<SingleInstance> first(new SingleInstance());
    first->lock_fd_ = lock_fd;
    // A socket left by an instance that was killed is ours to replace: we hold the lock.
    unlink(socket_path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    auto address = socket_address(socket_path);
    const mode_t old_mask = umask(077);
    const bool bound =
        fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0;
    umask(old_mask);
    if (bound) {
      first->listen_fd_ = fd;
      first->socket_path_ = socket_path;
    } else {
      acquired.problems.push_back("cannot listen at " + socket_path + ": " + std::strerror(errno));
      if (fd >= 0) close(fd);
    }
    acquired.start = Start::First;
    acquired.instance = std::move(first);
    return acquired;
  }
  acquired.start = Start::NoLock;
  return acquired;
}

std::optional<HandOver> SingleInstance::accept_one() {
  int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
    close(fd);
    return std::nullopt;
  }
  timeval timeout{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string message;
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
    if (message.size() > kMaxMessage) break;
  }
  auto hand_over = message.size() > kMaxMessage ? std::nullopt : decode(message);
  if (hand_over) write_all(fd, "1", 1);
  close(fd);
  return hand_over;
}

void SingleInstance::release() {
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    listen_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

SingleInstance::~SingleInstance() {
  if (!socket_path_.empty() && lock_fd_ >= 0) unlink(socket_path_.c_str());
  release();
}

}  // namespace tessellane_desktop::platform
