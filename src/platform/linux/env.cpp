/*
 * Linux versions of the environment helpers. Variables are read with getenv, and the executable
 * comes from the /proc/self/exe link. Private runtime folders are chosen by trying each candidate
 * in order with claim_private_folder, which creates the folder owner-only and then verifies it
 * through is_private_folder's lstat check. A WSL host exists here only as this system itself.
 */
#include "platform/env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/process.h"

namespace tessellane_desktop::platform {

std::optional<std::string> env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // A variable that is set to the empty string still comes back as an empty string, not as
  // nothing.
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string_view path_list_separator() { return ":"; }

Result<std::filesystem::path> executable_path() {
  std::error_code ec;
  // The kernel keeps this link pointing at the running program's file.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return os_error("readlink", "/proc/self/exe", ec);
  if (path.empty()) return os_error("readlink", "/proc/self/exe", std::make_error_code(std::errc::no_such_file_or_directory));
  return path;
}

bool is_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  // lstat does not follow a link at the folder's own name, so a link fails S_ISDIR. Ownership is
  // compared with the effective uid, and every group and other permission bit must be clear.
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

Result<void> claim_private_folder(const std::filesystem::path& folder) {
  // An existing entry (EEXIST) is not an error here; it falls through to the ownership check
  // below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_error("mkdir", folder);
  // Whatever stands under that name already must prove to be ours: in a
  // shared temporary folder anyone can make entries.
  if (!is_private_folder(folder))
    return os_error("mkdir", folder, std::make_error_code(std::errc::permission_denied),
                    "not a folder of this user's alone");
  return success();
}

std::vector<std::filesystem::path> private_runtime_folder_candidates() {
  std::vector<std::filesystem::path> folders;
  // A relative or unset XDG_RUNTIME_DIR adds no candidate, leaving only the temporary-folder one.
  if (auto runtime = env_var("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/')) folders.emplace_back(*runtime);
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec || temp.empty()) temp = "/tmp";
  // For example, with uid 1000 and the default temporary folder this gives
  // /tmp/tessellane-desktop-1000.
  folders.push_back(temp / ("tessellane-desktop-" + std::to_string(::geteuid())));
  return folders;
}

Result<std::filesystem::path> private_runtime_folder() {
  // The temporary-folder candidate is always present, so when every claim fails the result is the
  // last claim's error, not this message.
  Error last = fail("there is no private runtime folder");
  for (auto& folder : private_runtime_folder_candidates()) {
    auto claimed = claim_private_folder(folder);
    if (claimed) return folder;
    last = claimed.error();
  }
  return last;
}

// Linux executables take no suffix, so the stem is returned unchanged.
std::string executable_name(std::string_view stem) { return std::string(stem); }

WslHost wsl_host() {
  // The WSL scripts need bash and setsid; with both, this system runs them itself.
  return program_on_path("bash") && program_on_path("setsid") ? WslHost::ThisSystem : WslHost::Missing;
}

}  // namespace tessellane_desktop::platform
