// Child processes through posix_spawn: safe to call from any thread of a
// program that runs GTK, unlike a bare fork.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

extern char** environ;

namespace tessellane_desktop::builtin {
// The guard program (platform/linux/service_guard/), built for this program.
std::span<const unsigned char> service_guard();
}  // namespace tessellane_desktop::builtin

namespace tessellane_desktop::platform {
namespace {

int status_to_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The program's environment with the given variables added or replaced,
// keeping the original order and putting new names at the end.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  std::map<std::string, std::size_t> index;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    if (index.count(name)) continue;
    index[name] = entries.size();
    entries.push_back(std::move(entry));
  }
  for (const auto& [name, value] : changes) {
    std::string entry = name + "=" + value;
    if (auto it = index.find(name); it != index.end()) {
      entries[it->second] = std::move(entry);
    } else {
      index[name] = entries.size();
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

// A posix_spawn object with its init and destroy calls.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() : error_(Init(&object_)) {}
  ~SpawnObject() {
    if (error_ == 0) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return &object_; }
  // 0, or the error number its init failed with.
  int error() const { return error_; }

 private:
  T object_;
  int error_ = 0;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), waited_(other.waited_), control_(other.control_), reaped_(other.reaped_) {
  other.pid_ = other.waited_ = other.control_ = -1;
  other.reaped_ = true;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !reaped_) try_reap();
    pid_ = other.pid_;
    waited_ = other.waited_;
    control_ = other.control_;
    reaped_ = other.reaped_;
    other.pid_ = other.waited_ = other.control_ = -1;
    other.reaped_ = true;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // An ended child is reaped here so it does not linger as a zombie; a
  // running one is left to run (a guard keeps its control socket, which
  // closes with the program).
  if (pid_ > 0 && !reaped_) try_reap();
}

void ChildProcess::close_control() {
  if (control_ >= 0) ::close(control_);
  control_ = -1;
}

namespace {

void reap(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void ChildProcess::kill_tree() {
  if (pid_ <= 0 || reaped_) return;
  if (control_ >= 0) {
    // The guard kills the group while the child it has not reaped keeps the
    // group's number, then ends.
    const char stop = 's';
    (void)::send(control_, &stop, 1, MSG_NOSIGNAL);
    close_control();
  } else {
    // The unreaped child keeps its process group id reserved, so the group
    // cannot be someone else's.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // in case it left its group
  }
  reap(waited_);
  reaped_ = true;
}

bool ChildProcess::try_reap() {
  if (pid_ <= 0 || reaped_) return true;
  siginfo_t info{};
  // Look without reaping first, so the group id stays reserved while the
  // rest of the group is killed.
  if (::waitid(P_PID, static_cast<id_t>(waited_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == ECHILD) {
      reaped_ = true;  // reaped elsewhere
      close_control();
    }
    return reaped_;
  }
  if (info.si_pid != waited_) return false;  // still running
  // A guard has ended the group itself before it ended.
  if (control_ < 0) ::kill(-pid_, SIGKILL);
  reap(waited_);
  close_control();
  reaped_ = true;
  return true;
}

Result<int> ChildProcess::wait() {
  if (pid_ <= 0 || reaped_) return os_error("waitpid", {}, std::make_error_code(std::errc::no_child_process));
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(waited_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got != waited_) return os_error("waitpid");
  reaped_ = true;
  close_control();
  return status_to_code(status);
}

namespace {

// The guard program, in a sealed file in memory that lives as long as this
// process; the path to run it by.
Result<std::string> guard_program() {
  static const Result<std::string> path = []() -> Result<std::string> {
    constexpr unsigned kExecutable = 0x0010U;  // MFD_EXEC, for systems that ask for it to be said
    const unsigned flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    int made = ::memfd_create("tessellane-service-guard", flags | kExecutable);
    if (made < 0 && errno == EINVAL) made = ::memfd_create("tessellane-service-guard", flags);
    if (made < 0) return os_error("memfd_create");
    // Above the descriptors a start sets up for the guard (0 to 3), which
    // would cover it before it is run.
    const int fd = ::fcntl(made, F_DUPFD_CLOEXEC, 4);
    if (fd < 0) {
      const Error error = os_error("fcntl");
      ::close(made);
      return error;
    }
    ::close(made);
    const auto bytes = builtin::service_guard();
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        const Error error = put < 0 ? os_error("write") : os_error("write", {}, std::make_error_code(std::errc::io_error));
        ::close(fd);
        return error;
      }
      written += static_cast<std::size_t>(put);
    }
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
      const Error error = os_error("fcntl");
      ::close(fd);
      return error;
    }
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

// A bare name as posix_spawnp finds it, with this program's PATH.
Result<std::string> resolve_program(const std::filesystem::path& program) {
  if (program.string().find('/') != std::string::npos) return program.string();
  if (auto found = find_program_on_path(program.string())) return found->string();
  return os_error("posix_spawnp", program, std::make_error_code(std::errc::no_such_file_or_directory));
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

Result<void> read_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os_error("read");
    if (got == 0) return os_error("read", {}, std::make_error_code(std::errc::connection_aborted), "ended early");
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return success();
}

}  // namespace

Result<ChildProcess> start_process(const CommandSpec& spec) {
  FileActions actions;
  SpawnAttributes attributes;
  if (const int failed = actions.error() ? actions.error() : attributes.error())
    return os_error("posix_spawn", spec.program, std::error_code(failed, std::generic_category()));

  int output_fd = -1;
  if (spec.output_file) {
    output_fd = ::open(spec.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output_fd < 0) return os_error("open", *spec.output_file);
  }
  struct CloseOnExit {
    int fd;
    ~CloseOnExit() {
      if (fd >= 0) ::close(fd);
    }
  } close_output{output_fd};

  // Each step answers 0 or the error number it failed with; the first failure counts.
  int failed = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  const auto then = [&failed](int step) {
    if (failed == 0) failed = step;
  };
  if (output_fd >= 0) {
    then(posix_spawn_file_actions_adddup2(actions.get(), output_fd, 1));
    then(posix_spawn_file_actions_adddup2(actions.get(), output_fd, 2));
  } else if (!spec.inherit_output) {
    then(posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0));
    then(posix_spawn_file_actions_adddup2(actions.get(), 1, 2));
  }
  // The guard closes what else it inherited itself: it is run from a
  // descriptor of its own.
  if (!spec.ends_with_program) then(posix_spawn_file_actions_addclosefrom_np(actions.get(), 3));
  if (spec.working_folder) then(posix_spawn_file_actions_addchdir_np(actions.get(), spec.working_folder->c_str()));
  // A session of its own makes the child lead its own process group, so the
  // group can be killed as a whole; signals are reset to their defaults.
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigset_t none;
  sigemptyset(&none);
  then(posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  then(posix_spawnattr_setsigdefault(attributes.get(), &defaults));
  then(posix_spawnattr_setsigmask(attributes.get(), &none));
  if (failed) return os_error("posix_spawn", spec.program, std::error_code(failed, std::generic_category()));

  std::vector<std::string> env_texts = merged_environment(spec.env);
  std::vector<char*> envp = pointers(env_texts);

  // Under its guard: the guard gets the child's streams, folder and
  // environment, and runs the child and the cleanup by full path. Where the
  // system would not run the guard from memory, the child runs without it,
  // as any other.
  const auto guard = spec.ends_with_program ? guard_program() : Result<std::string>(fail("no guard asked for"));
  if (guard) {
    const auto program = resolve_program(spec.program);
    if (!program) return program.error();
    std::vector<std::string> cleanup;
    if (!spec.when_orphaned.empty()) {
      if (auto cleanup_program = resolve_program(spec.when_orphaned.front())) {
        cleanup.push_back(*cleanup_program);
        cleanup.insert(cleanup.end(), spec.when_orphaned.begin() + 1, spec.when_orphaned.end());
      }
    }
    int control[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) return os_error("socketpair");
    struct CloseBoth {
      int* fds;
      ~CloseBoth() {
        if (fds[0] >= 0) ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
      }
    } close_control{control};
    if (const int dup = posix_spawn_file_actions_adddup2(actions.get(), control[1], 3))
      return os_error("posix_spawn", spec.program, std::error_code(dup, std::generic_category()));

    std::vector<std::string> arg_texts{"service-guard", std::to_string(cleanup.size())};
    arg_texts.insert(arg_texts.end(), cleanup.begin(), cleanup.end());
    arg_texts.push_back(*program);
    arg_texts.insert(arg_texts.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv = pointers(arg_texts);
    pid_t guard_pid = -1;
    if (posix_spawn(&guard_pid, guard->c_str(), actions.get(), attributes.get(), argv.data(), envp.data()) != 0 ||
        guard_pid <= 0) {
      CommandSpec plain = spec;
      plain.ends_with_program = false;
      return start_process(plain);
    }
    ::close(control[1]);
    control[1] = -1;
    // The guard's one report: 0 and the child's process id, or the error
    // number of the child's failed start and 0.
    std::int32_t answer[2] = {-1, 0};
    if (auto read = read_all(control[0], answer, sizeof answer); !read) {
      reap(guard_pid);
      return read.error();
    }
    if (answer[0] != 0 || answer[1] <= 0) {
      reap(guard_pid);
      return os_error("posix_spawn", spec.program, std::error_code(answer[0] > 0 ? answer[0] : EIO, std::generic_category()));
    }
    const int mine = std::exchange(control[0], -1);
    return ChildProcess(answer[1], guard_pid, mine);
  }

  std::vector<std::string> arg_texts{spec.program.string()};
  arg_texts.insert(arg_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv = pointers(arg_texts);
  pid_t pid = -1;
  const bool bare_name = spec.program.string().find('/') == std::string::npos;
  const int rc = bare_name ? posix_spawnp(&pid, arg_texts[0].c_str(), actions.get(), attributes.get(), argv.data(), envp.data())
                           : posix_spawn(&pid, arg_texts[0].c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (rc != 0) return os_error(bare_name ? "posix_spawnp" : "posix_spawn", spec.program, std::error_code(rc, std::generic_category()));
  if (pid <= 0) return os_error("posix_spawn", spec.program, std::make_error_code(std::errc::no_child_process));
  return ChildProcess(pid);
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view list(path);
  while (true) {
    auto colon = list.find(':');
    std::string_view dir = list.substr(0, colon);
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    list.remove_prefix(colon + 1);
  }
}

bool program_on_path(std::string_view name) { return find_program_on_path(name).has_value(); }

}  // namespace tessellane_desktop::platform
