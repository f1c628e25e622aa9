#pragma once
// One running instance per user: a lock file and a Unix socket, named after
// the application identifier, in each of the user's folders for them (see
// single_instance_folders). A later start hands its arguments and working
// folder to the running instance over a socket; the receiver admits only
// peers of its own user.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tessellane_desktop::platform {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
  // The launcher's startup id (DESKTOP_STARTUP_ID, or the Wayland activation
  // token XDG_ACTIVATION_TOKEN) of the later start, when it had one: with it
  // the running instance may take the foreground and ends the launch feedback.
  std::string startup_id;
};

// The folders that hold the lock for this user, whatever the environment
// says: the user's runtime folder that the system made for them
// (<run_user>/<uid>) when it is there and theirs alone, and the program's own
// folder in the temporary folder (<temp>/tessellane-desktop-<uid>).
std::vector<std::filesystem::path> single_instance_folders(const std::filesystem::path& run_user = "/run/user",
                                                           const std::filesystem::path& temp = "/tmp");

// How long a later start tries to reach the running instance, in all.
inline constexpr std::chrono::milliseconds kHandOverTime{3000};

class SingleInstance {
 public:
  enum class Start {
    First,       // this process holds the lock: it is the instance
    HandedOver,  // another instance runs and has taken the hand-over
    Unreached,   // another instance holds the lock but did not take it in time
    NoLock,      // no folder could hold the lock: running would risk a second instance
  };
  struct Acquired {
    Start start = Start::NoLock;
    std::unique_ptr<SingleInstance> instance;  // with Start::First
    // What went wrong on the way, for the user: folders passed over, a
    // running instance that could not be reached.
    std::vector<Error> problems;
  };

  // Takes the lock in every folder that can hold one (made owner-only when
  // missing), so that a start that sees only some of the folders still meets
  // the running instance. When one is held, the instance holding it gets
  // `hand_over` through the socket beside it; while that instance is still
  // starting the whole attempt is repeated, for `patience` in all. Nothing
  // here waits longer: a stopped instance leaves this start Unreached, with
  // the hand-over queued for it when it could be sent.
  static Acquired acquire(std::string_view identifier, const HandOver& hand_over,
                          const std::vector<std::filesystem::path>& folders,
                          std::chrono::milliseconds patience = kHandOverTime);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The listening sockets, one beside each lock (none that could not be
  // made: later starts meeting that lock then cannot hand over).
  const std::vector<int>& listen_fds() const { return listen_fds_; }
  // Takes one waiting connection from a listening socket, for a second at
  // most; a failure when it comes from another user or its message is
  // malformed or incomplete.
  Result<HandOver> accept_one(int listen_fd);
  // Gives up the locks and the sockets (a restart's new process takes them).
  void release();

  // This process's arguments (from /proc/self/cmdline) and working folder.
  static HandOver this_process();

 private:
  SingleInstance() = default;
  std::vector<int> lock_fds_;
  std::vector<int> listen_fds_;
  std::vector<std::string> socket_paths_;
};

}  // namespace tessellane_desktop::platform
