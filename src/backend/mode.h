#pragma once
// The backend mode of this run: the web app's services run either natively,
// with the Node.js runtime installed beside the program, or inside WSL.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "shell/app.h"

namespace tessellane_desktop::backend {

// The mode of the run: true for WSL. Unset reads as WSL.
bool wsl_mode();
// Stores the mode once; later calls leave the first value in place.
void set_wsl_mode(bool wsl);

// backend-mode.txt holds one word; a larger file is not read.
inline constexpr std::size_t kMaxModeFileBytes = 4096;

// The mode rule over backend-mode.txt: exactly "wsl" (after trimming white
// space) means WSL; anything else means native when the native install is
// complete, else WSL.
bool decide_wsl_mode(const shell::AppHandle& app);
// The rule itself, over the file's raw bytes (nothing when it could not be
// read) and whether the native install is complete.
bool wsl_mode_from_file(const std::optional<std::string>& file_bytes, bool native_install_found);
// The file's content as the rule reads it: valid UTF-8 trimmed of Unicode
// White_Space at both ends; invalid UTF-8 reads as empty. A byte-order mark stays.
std::string trimmed_mode_text(std::string_view bytes);

// The app configuration folder joined with "backend-mode.txt".
std::optional<std::filesystem::path> locate_backend_mode_file(const shell::AppHandle& app);

// The folder of the running executable when it holds runtime/node and
// backend/server.mjs; tested afresh at every call.
std::optional<std::filesystem::path> find_native_backend();
std::optional<std::filesystem::path> find_native_backend_in(const std::filesystem::path& folder);

// WSL is installed and a distribution named "Ubuntu" is registered for the user.
bool has_wsl_ubuntu();
// The registry walk: a distribution whose DistributionName is "Ubuntu" (ASCII
// letters in any case) under the current user's Lxss key.
bool registry_has_ubuntu(const platform::RegistryReader& registry);

}  // namespace tessellane_desktop::backend
