/*
 * Keeps one running instance per user. The first process to take an exclusive flock on a lock file
 * in the per-user runtime folder also listens on a Unix socket beside it. Later starts connect to
 * that socket, send their arguments and working folder as length-prefixed fields, and wait for a
 * one-byte acknowledgement. Only the holder of the lock descriptor owns the socket path: it
 * unlinks a stale socket before binding and removes the file on destruction. The owner calls
 * accept_one for each pending connection; it checks the peer's user, reads to end of stream,
 * decodes and acknowledges.
 */
#include "shell/gtk/single_instance.h"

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

namespace tessellane_desktop::shell::gtk {
namespace {

// Cap on a received message, 1 MiB; decode also uses it to bound the argument count to a quarter
// of it, since every field costs at least four length bytes.
constexpr std::size_t kMaxMessage = 1 << 20;

// True only for a directory owned by this user with no group or other permission bits, judged
// through a descriptor opened without following a final symlink.
bool owned_private_folder(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Loops until every byte is out, retrying on EINTR; MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE, and a zero or failed send returns false.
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

// A field is a 32-bit length in host byte order, then the raw bytes, so "ab" becomes the four
// bytes of 2 followed by 'a','b'.
void put_field(std::string& out, std::string_view field) {
  auto size = static_cast<std::uint32_t>(field.size());
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.append(field);
}

// Count of arguments, then the working folder, then one field per argument: cwd "/h" with args
// {"x"} gives 4 + (4+2) + (4+1) = 15 bytes.
std::string encode(const HandOver& hand_over) {
  std::string out;
  auto count = static_cast<std::uint32_t>(hand_over.args.size());
  out.append(reinterpret_cast<const char*>(&count), sizeof count);
  put_field(out, hand_over.cwd);
  for (const auto& arg : hand_over.args) put_field(out, arg);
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
  // The count is checked before resize, so a bad count cannot make resize allocate far more than
  // the message could hold.
  if (!take_u32(count) || count > kMaxMessage / 4 || !take_field(result.cwd)) return std::nullopt;
  result.args.resize(count);
  for (auto& arg : result.args)
    if (!take_field(arg)) return std::nullopt;
  // Leftover bytes mean the count and the fields disagree, so the whole message is refused.
  if (!in.empty()) return std::nullopt;
  return result;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies the terminating NUL too; acquire has already checked that the path fits sun_path.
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
    // Bounds the wait for the acknowledgement to two seconds when the receiver stalls.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string message = encode(hand_over);
    // Half-closing the write side gives the receiver end of stream, which is how accept_one knows
    // the message is complete.
    ok = write_all(fd, message.data(), message.size()) && shutdown(fd, SHUT_WR) == 0;
    char ack = 0;
    // Success needs the acknowledgement byte, which the receiver writes only after decoding
    // succeeds.
    ok = ok && recv(fd, &ack, 1, 0) == 1;
  }
  close(fd);
  return ok;
}

}  // namespace

std::string user_runtime_folder(std::string_view identifier) {
  // XDG_RUNTIME_DIR is used only when it is absolute, opens as a directory without following a
  // final symlink, is owned by this user and is not group- or world-writable.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    int fd = open(runtime, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st{};
      bool mine = fstat(fd, &st) == 0 && st.st_uid == getuid() && (st.st_mode & 022) == 0;
      close(fd);
      if (mine) return runtime;
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  std::string folder = base + "/" + std::string(identifier) + "-" + std::to_string(getuid());
  // EEXIST is accepted; a folder left over or owned by another user is caught by the ownership and
  // mode check below.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  bool ok = owned_private_folder(fd);
  close(fd);
  return ok ? folder : std::string();
}

HandOver SingleInstance::this_process() {
  HandOver self;
  // Arguments are NUL-terminated in this file, so "a\0b\0" splits into {"a","b"}; the final
  // terminator moves start past the end and adds no empty argument.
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
  // On error current_path yields an empty path, so cwd is then empty.
  self.cwd = std::filesystem::current_path(error).string();
  return self;
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(std::string_view identifier, const HandOver& hand_over) {
  std::string folder = user_runtime_folder(identifier);
  // Without a private folder there is nothing to coordinate through: run.
  if (folder.empty()) return std::unique_ptr<SingleInstance>(new SingleInstance());
  std::string lock_path = folder + "/" + std::string(identifier) + ".lock";
  std::string socket_path = folder + "/" + std::string(identifier) + ".sock";
  // A path too long for sun_path with its NUL can be neither bound nor reached, so the process
  // runs without coordination.
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) return std::unique_ptr<SingleInstance>(new SingleInstance());

  // O_CREAT lets whichever process comes first create the lock file; the exclusive non-blocking
  // flock picks the owner, and the lock lasts while lock_fd_ stays open.
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd >= 0 && flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    std::unique_ptr<SingleInstance> first(new SingleInstance());
    first->lock_fd_ = lock_fd;
    // A socket left by an instance that was killed is ours to replace: we hold the lock.
    unlink(socket_path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    auto address = socket_address(socket_path);
    // umask 077 makes bind create the socket file readable and writable by the owner only; the old
    // mask is restored right after.
    mode_t old_mask = umask(077);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 16) == 0;
    umask(old_mask);
    // A failed bind or listen still returns the lock owner, with listen_fd_ left at -1.
    if (bound) {
      first->listen_fd_ = fd;
      first->socket_path_ = socket_path;
    } else if (fd >= 0) {
      close(fd);
    }
    return first;
  }
  // No lock (or no lock file): behave as a later start.
  if (lock_fd >= 0) close(lock_fd);
  // The running instance may still be binding its socket: try for a moment.
  for (int attempt = 0; attempt < 40; ++attempt) {
    // Up to 40 attempts 50 ms apart, about two seconds, before giving up; nullptr is returned
    // whether or not the send got through.
    if (send_hand_over(socket_path, hand_over)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

std::optional<HandOver> SingleInstance::accept_one() {
  // listen_fd_ is non-blocking, so with nothing pending accept4 fails at once and nullopt is
  // returned.
  int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ucred peer{};
  socklen_t length = sizeof peer;
  // SO_PEERCRED gives the connecting process's credentials; a connection from another user is
  // closed unread.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
    close(fd);
    return std::nullopt;
  }
  timeval timeout{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string message;
  char buffer[4096];
  // Reads until the sender half-closes, an error or the two-second timeout, or until the data
  // passes kMaxMessage; an over-size message is dropped unacknowledged.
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

// Closing the lock descriptor drops the flock, so another process can become the owner; the socket
// file is left in place.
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
  // The socket file is removed only while the lock is still held; after release the path may
  // belong to a new owner.
  if (!socket_path_.empty() && lock_fd_ >= 0) unlink(socket_path_.c_str());
  release();
}

}  // namespace tessellane_desktop::shell::gtk
