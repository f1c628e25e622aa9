#pragma once
// The environment and folders the backend supervisor reads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessellane_desktop::platform {

// A variable's value as raw bytes; nothing when it is unset.
std::optional<std::string> env_var(std::string_view name);

// The separator of PATH-like lists (":" here).
std::string_view path_list_separator();

// The full path of the running program's executable.
std::optional<std::filesystem::path> executable_path();

// The folder for the user's temporary files: the per-user runtime folder
// ($XDG_RUNTIME_DIR), else the system's temporary folder.
std::filesystem::path user_temp_folder();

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
