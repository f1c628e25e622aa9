#pragma once
// One running instance per user: a lock file and a Unix socket in the user's
// runtime folder, both named after the application identifier. A later start
// hands its arguments and working folder to the running instance over the
// socket; the receiver admits only peers of its own user.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellane_desktop::shell::gtk {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  // The first instance gets the lock and a listening socket. A later one sends
  // `hand_over` to the running instance (retrying briefly while that one is
  // still starting) and gets nullptr, also when it cannot reach it.
  static std::unique_ptr<SingleInstance> acquire(std::string_view identifier, const HandOver& hand_over);
  ~SingleInstance();

  int listen_fd() const { return listen_fd_; }
  // Takes one waiting connection; nullopt when it comes from another user or
  // its message is malformed.
  std::optional<HandOver> accept_one();
  // Gives up the lock and the socket (a restart's new process takes them).
  void release();

  // This process's arguments (from /proc/self/cmdline) and working folder.
  static HandOver this_process();

 private:
  SingleInstance() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_path_;
};

// The folder for per-user runtime files: $XDG_RUNTIME_DIR when it is a folder
// of this user, else a private folder in the temporary folder (created 0700
// and checked without following links). Empty when neither can be had.
std::string user_runtime_folder(std::string_view identifier);

}  // namespace tessellane_desktop::shell::gtk
