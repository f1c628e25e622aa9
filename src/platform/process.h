#pragma once
// Child processes: start one as the leader of its own process group, wait
// for it, and kill it with everything it started; and a child bound to this
// program, whose group ends with the program however the program ends.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tessellane_desktop::platform {

struct CommandSpec {
  // A full path, or a bare name looked up on PATH.
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program itself
  std::optional<std::filesystem::path> working_folder;
  // Added to or replacing variables of the program's own environment, in order.
  std::vector<std::pair<std::string, std::string>> env;
  // Standard output and error go to this file, created or truncated,
  // owner-only and never through a symbolic link. Without it both go to the
  // null device, like standard input always does.
  std::optional<std::filesystem::path> output_file;
  // Keep the program's own standard output and error instead of the null device.
  bool inherit_output = false;
  // Bind the child to this program: its process group is killed when the
  // program ends without stopping it, also when the program crashes or is
  // killed. A small guard process waits beside it for that (a session of its
  // own, with the child's group below it).
  bool ends_with_program = false;
  // With `ends_with_program`: a command (program and arguments) that runs,
  // for a few seconds at most, before the group is killed when the program
  // ended without stopping the child. For what the child moved out of its
  // group and recorded somewhere.
  std::vector<std::string> when_orphaned;
};

// A started child. Move-only; dropping it neither kills nor waits: the
// process is reaped by wait(), try_reap() or kill_tree() (a child bound to the
// program then still ends with the program).
class ChildProcess {
 public:
  explicit ChildProcess(int pid) : pid_(pid), waited_(pid) {}
  // A child under its guard: `pid` is the child (and its group), `guard` the
  // process this program waits for, `control` this program's end of the
  // guard's control socket.
  ChildProcess(int pid, int guard, int control) : pid_(pid), waited_(guard), control_(control) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The child's process id, which is also its process group's.
  int id() const { return pid_; }
  // Whether the process has been reaped.
  bool finished() const { return reaped_; }

  // Kills the child's whole process group with SIGKILL and reaps the child.
  // Never fails; a child that has already been reaped is left alone.
  void kill_tree();
  // When the child has ended: kills what is left of its process group (while
  // the unreaped child still reserves the group id) and reaps it. Answers
  // whether the child has ended. Never blocks.
  bool try_reap();
  // Waits for the child to end; answers its exit status (128 + signal when
  // a signal ended it).
  Result<int> wait();

 private:
  void close_control();

  int pid_ = -1;
  int waited_ = -1;   // the child itself, or its guard
  int control_ = -1;  // with a guard
  bool reaped_ = false;
};

// Starts the command without waiting for it. The child leads a new session
// and process group of its own (bound to the program: a process group of its
// own in its guard's session). A failure when it cannot be started (the
// program missing, the output file refused...).
Result<ChildProcess> start_process(const CommandSpec& spec);

// Whether a program of that bare name is found on PATH (an executable file).
bool program_on_path(std::string_view name);
// The full path of the program of that bare name on PATH; nothing when there is none.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

}  // namespace tessellane_desktop::platform
