#pragma once
// Which folders hold the user's screenshots: the system's record of the
// Screenshots known folder (read from the registry query tool's output, with
// its percent references expanded), then six usual places below the profile
// folder; only existing folders, each once, in that order.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.h"

namespace tessellane_desktop::capture {

// Looks an environment variable up: its value when it is set and valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment through the platform layer.
std::optional<std::string> environment_value(std::string_view name);

// The value text in the registry query tool's output: of the first line that
// holds "REG_", the text after "REG_EXPAND_SZ" (else after "REG_SZ"), trimmed
// of Unicode white space. Nothing when no line holds "REG_" or that line
// holds neither type; later lines are never looked at.
std::optional<std::string> registry_value_text(std::string_view tool_output);

// Replaces %NAME% references by the variables' values, starting again from
// the beginning of the text after every replacement. Stops, leaving the rest
// as it is, at a lone "%", an empty name ("%%") or a name that is not set.
// A text that keeps expanding (a variable that refers to itself) gives
// nothing once kMaxExpansions replacements or kMaxExpandedLength bytes are
// reached.
inline constexpr int kMaxExpansions = 64;
inline constexpr std::size_t kMaxExpandedLength = 32 * 1024;
std::optional<std::string> expand_percent_references(std::string text, const EnvLookup& lookup);

// The candidate list: the system's candidate (the registry tool's value,
// expanded, when its output yields one; the folder itself where the system
// hands it over as a path) followed by pictures/Screenshots,
// pictures/Capturas de pantalla, home/OneDrive/Pictures/Screenshots,
// home/OneDrive/Pictures/Capturas de pantalla, home/OneDrive/Imágenes/
// Screenshots and home/OneDrive/Imágenes/Capturas de pantalla. `pictures` is
// the user's Pictures folder, whose name follows the user's language where
// the system translates it (~/Imágenes); when it is not home/Pictures, that
// folder's two candidates follow the Pictures folder's, since some tools save
// there whatever the language. Without a home the fixed candidates are relative.
std::vector<std::filesystem::path> screenshot_folder_candidates(const platform::ScreenshotsFolderRecord& record,
                                                                const std::filesystem::path& home,
                                                                const std::filesystem::path& pictures,
                                                                const EnvLookup& lookup);

// The candidates that name existing folders (links followed), each path once.
std::vector<std::filesystem::path> existing_distinct_folders(const std::vector<std::filesystem::path>& candidates);

// The candidates on this system's record of the folder, environment, profile
// and Pictures folders, existing or not.
std::vector<std::filesystem::path> find_screenshot_folder_candidates();

// The whole rule: the candidates that exist, each once.
std::vector<std::filesystem::path> find_screenshot_folders();

}  // namespace tessellane_desktop::capture
