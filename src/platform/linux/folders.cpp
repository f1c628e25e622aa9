#include "platform/folders.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace tessellane_desktop::platform {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// The folder xdg-user-dirs keeps its user-dirs.dirs in.
std::optional<std::filesystem::path> user_dirs_file(const std::string& home) {
  // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
  if (auto config = non_empty_env("XDG_CONFIG_HOME"); config && config->front() == '/')
    return std::filesystem::path(*config) / "user-dirs.dirs";
  return std::filesystem::path(home) / ".config" / "user-dirs.dirs";
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs, which xdg-user-dirs writes
// as shell assignments: XDG_PICTURES_DIR="$HOME/Pictures" or an absolute path
// in double quotes, a backslash quoting the next character.
std::optional<std::filesystem::path> xdg_pictures_dir(const std::string& home) {
  const auto file = user_dirs_file(home);
  if (!file) return std::nullopt;
  std::ifstream in(*file);
  if (!in) return std::nullopt;
  constexpr std::string_view key = "XDG_PICTURES_DIR";
  std::optional<std::filesystem::path> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with("=\"")) continue;
    rest.remove_prefix(2);
    std::string value;
    bool relative_to_home = false;
    if (rest.starts_with("$HOME")) {
      relative_to_home = true;
      rest.remove_prefix(5);
      if (!rest.empty() && rest.front() != '/' && rest.front() != '"') continue;  // $HOMEX is no home
    } else if (!rest.starts_with("/")) {
      continue;  // only absolute paths and paths below $HOME are meaningful
    }
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value += rest[i];
      }
    }
    if (!closed) continue;
    // A later assignment wins, as it would when the shell reads the file.
    found = relative_to_home ? std::filesystem::path(home + value) : std::filesystem::path(value);
  }
  return found;
}

}  // namespace

std::optional<std::string> user_profile_folder() { return non_empty_env("HOME"); }

std::optional<std::filesystem::path> pictures_folder() {
  const auto home = user_profile_folder();
  if (!home) return std::nullopt;
  if (auto xdg = xdg_pictures_dir(*home)) return xdg;
  return std::filesystem::path(*home) / "Pictures";
}

std::optional<std::string> query_screenshots_folder_value() {
  // There is no registry here; the Screenshots folder is the one desktop
  // screenshot tools use, "Screenshots" in the Pictures folder. Without a
  // Pictures folder the answer is what the registry tool prints for a value
  // that is not set: nothing on standard output.
  const auto pictures = pictures_folder();
  if (!pictures) return std::string();
  return "    Screenshots    REG_SZ    " + (*pictures / "Screenshots").string() + "\n";
}

}  // namespace tessellane_desktop::platform
