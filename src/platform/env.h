#pragma once
// The environment and folders the backend supervisor reads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tessellane_desktop::platform {

// A variable's value as raw bytes; nothing when it is unset.
std::optional<std::string> env_var(std::string_view name);

// The separator of PATH-like lists (":" here).
std::string_view path_list_separator();

// The full path of the running program's executable.
Result<std::filesystem::path> executable_path();

// The user's private runtime folder, for the files the program makes that
// nobody else may plant or read (logs, pid files, the single-instance lock):
// $XDG_RUNTIME_DIR when it is an absolute path to a folder this user owns
// and nobody else may enter (never through a link); else a folder of the
// program's own in the system's temporary folder, "tessellane-desktop-<uid>",
// created owner-only and checked the same way. When neither holds, the
// failure is the last one's.
Result<std::filesystem::path> private_runtime_folder();

// The folders that rule tries, in its order: $XDG_RUNTIME_DIR when it is set
// to an absolute path, then the program's own folder in the temporary folder.
std::vector<std::filesystem::path> private_runtime_folder_candidates();

// Makes the folder owner-only when it is missing (not its parents); a
// failure when it cannot be made or is not private.
Result<void> claim_private_folder(const std::filesystem::path& folder);

// Whether `folder` is a folder (not a link) owned by this user that nobody
// else may read, write or enter.
bool is_private_folder(const std::filesystem::path& folder);

// Executable file names: "node" here ("node.exe" where names carry the suffix).
std::string executable_name(std::string_view stem);

// How WSL scripts are run on this system.
enum class WslHost {
  Missing,            // no way to run them
  Registered,         // a WSL launcher: the distributions are listed in the registry
  ThisSystem,         // this system is the distribution (bash and setsid are here)
};
WslHost wsl_host();

}  // namespace tessellane_desktop::platform
