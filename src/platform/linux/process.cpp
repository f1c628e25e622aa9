// Child processes through posix_spawn: safe to call from any thread of a
// program that runs GTK, unlike a bare fork.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <map>

extern char** environ;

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
  SpawnObject() { ok_ = Init(&object_) == 0; }
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return &object_; }
  bool ok() const { return ok_; }

 private:
  T object_;
  bool ok_ = false;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), reaped_(other.reaped_) {
  other.pid_ = -1;
  other.reaped_ = true;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !reaped_) try_reap();
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    other.pid_ = -1;
    other.reaped_ = true;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // An ended child is reaped here so it does not linger as a zombie; a
  // running one is left to run.
  if (pid_ > 0 && !reaped_) try_reap();
}

void ChildProcess::kill_tree() {
  if (pid_ <= 0 || reaped_) return;
  // The unreaped child keeps its process group id reserved, so the group
  // cannot be someone else's.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);  // in case it left its group
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

bool ChildProcess::try_reap() {
  if (pid_ <= 0 || reaped_) return true;
  siginfo_t info{};
  // Look without reaping first, so the group id stays reserved while the
  // rest of the group is killed.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == ECHILD) reaped_ = true;  // reaped elsewhere
    return reaped_;
  }
  if (info.si_pid != pid_) return false;  // still running
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return true;
}

std::optional<int> ChildProcess::wait() {
  if (pid_ <= 0 || reaped_) return std::nullopt;
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got != pid_) return std::nullopt;
  reaped_ = true;
  return status_to_code(status);
}

std::optional<ChildProcess> start_process(const CommandSpec& spec) {
  FileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return std::nullopt;

  int output_fd = -1;
  if (spec.output_file) {
    output_fd = ::open(spec.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (output_fd < 0) return std::nullopt;
  }
  struct CloseOnExit {
    int fd;
    ~CloseOnExit() {
      if (fd >= 0) ::close(fd);
    }
  } close_output{output_fd};

  bool ok = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) == 0;
  if (output_fd >= 0) {
    ok = ok && posix_spawn_file_actions_adddup2(actions.get(), output_fd, 1) == 0 &&
         posix_spawn_file_actions_adddup2(actions.get(), output_fd, 2) == 0;
  } else if (!spec.inherit_output) {
    ok = ok && posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(actions.get(), 1, 2) == 0;
  }
  if (spec.working_folder) {
    ok = ok && posix_spawn_file_actions_addchdir_np(actions.get(), spec.working_folder->c_str()) == 0;
  }
  // A session of its own makes the child lead its own process group, so the
  // group can be killed as a whole; signals are reset to their defaults.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigset_t none;
  sigemptyset(&none);
  ok = ok && posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
       posix_spawnattr_setsigdefault(attributes.get(), &defaults) == 0 &&
       posix_spawnattr_setsigmask(attributes.get(), &none) == 0;
  if (!ok) return std::nullopt;

  std::vector<std::string> arg_texts;
  arg_texts.push_back(spec.program.string());
  for (const auto& a : spec.args) arg_texts.push_back(a);
  std::vector<char*> argv;
  for (auto& a : arg_texts) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_texts = merged_environment(spec.env);
  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const bool bare_name = spec.program.string().find('/') == std::string::npos;
  int rc = bare_name ? posix_spawnp(&pid, arg_texts[0].c_str(), actions.get(), attributes.get(), argv.data(), envp.data())
                     : posix_spawn(&pid, arg_texts[0].c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (rc != 0 || pid <= 0) return std::nullopt;
  return ChildProcess(pid);
}

bool program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string_view::npos) return false;
  std::string_view list(path);
  while (true) {
    auto colon = list.find(':');
    std::string_view dir = list.substr(0, colon);
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    list.remove_prefix(colon + 1);
  }
}

}  // namespace tessellane_desktop::platform
