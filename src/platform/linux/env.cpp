#include "platform/env.h"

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

std::filesystem::path user_temp_folder() {
  if (auto runtime = env_var("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/') {
    return *runtime;
  }
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : temp;
}

std::string executable_name(std::string_view stem) { return std::string(stem); }

WslHost wsl_host() {
  // The WSL scripts need bash and setsid; with both, this system runs them itself.
  return program_on_path("bash") && program_on_path("setsid") ? WslHost::ThisSystem : WslHost::Missing;
}

}  // namespace tessellane_desktop::platform
