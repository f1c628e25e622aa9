#pragma once
// Child processes: start one as the leader of its own process group, wait
// for it, and kill it with everything it started.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
};

// A started child. Move-only; dropping it neither kills nor waits: the
// process is reaped by wait(), try_reap() or kill_tree().
class ChildProcess {
 public:
  explicit ChildProcess(int pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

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
  // a signal ended it), or nothing when it cannot be waited for.
  std::optional<int> wait();

 private:
  int pid_ = -1;
  bool reaped_ = false;
};

// Starts the command without waiting for it. The child leads a new session
// and process group of its own. Nothing when it cannot be started (the
// program missing, the output file refused...).
std::optional<ChildProcess> start_process(const CommandSpec& spec);

// Whether a program of that bare name is found on PATH (an executable file).
bool program_on_path(std::string_view name);

}  // namespace tessellane_desktop::platform
