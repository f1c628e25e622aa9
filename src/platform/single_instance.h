#pragma once
// One running instance per user: a lock file and a Unix socket in the user's
// private runtime folder, both named after the application identifier. A
// later start hands its arguments and working folder to the running instance
// over the socket; the receiver admits only peers of its own user.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellane_desktop::platform {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
  // The launcher's startup id (DESKTOP_STARTUP_ID, or the Wayland activation
  // token XDG_ACTIVATION_TOKEN) of the later start, when it had one: with it
  // the running instance may take the foreground and ends the launch feedback.
  std::string startup_id;
};

class SingleInstance {
 public:
  enum class Start {
    First,      // this process holds the lock: it is the instance
    HandedOver,  // another instance runs and has the hand-over
    Unreached,  // another instance holds the lock but did not answer
    NoLock,     // no folder could hold the lock: running would risk a second instance
  };
  struct Acquired {
    Start start = Start::NoLock;
    std::unique_ptr<SingleInstance> instance;  // with Start::First
    // What went wrong on the way, for the user: folders passed over, a
    // running instance that could not be reached.
    std::vector<std::string> problems;
  };

  // Tries the folders in order (see private_runtime_folder_candidates) and
  // takes the first where the lock file can be opened and the socket's path
  // fits: it holds the lock, or the instance holding it gets `hand_over`
  // (retried briefly while that one is still starting). Every start with the
  // same folders settles on the same one, so there is never a second instance.
  static Acquired acquire(std::string_view identifier, const HandOver& hand_over,
                          const std::vector<std::filesystem::path>& folders);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Where the listening socket is, or -1 when it could not be made (later
  // starts then find the lock held and cannot hand over).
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

}  // namespace tessellane_desktop::platform
