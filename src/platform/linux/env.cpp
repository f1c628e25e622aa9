#include "platform/env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/process.h"

namespace tessellane_desktop::platform {

std::optional<std::string> env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string_view path_list_separator() { return ":"; }

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

bool is_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::optional<std::filesystem::path> private_runtime_folder() {
  if (auto runtime = env_var("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/') && is_private_folder(*runtime))
    return std::filesystem::path(*runtime);
  // The shared temporary folder: whatever stands under our name already must
  // prove to be ours, since anyone can make entries there.
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec || temp.empty()) temp = "/tmp";
  const auto own = temp / ("tessellane-desktop-" + std::to_string(::geteuid()));
  (void)::mkdir(own.c_str(), 0700);
  if (is_private_folder(own)) return own;
  return std::nullopt;
}

std::string executable_name(std::string_view stem) { return std::string(stem); }

WslHost wsl_host() {
  // The WSL scripts need bash and setsid; with both, this system runs them itself.
  return program_on_path("bash") && program_on_path("setsid") ? WslHost::ThisSystem : WslHost::Missing;
}

}  // namespace tessellane_desktop::platform
