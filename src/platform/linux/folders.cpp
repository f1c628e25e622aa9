#include "platform/folders.h"

#include <cstdlib>

#include "platform/files.h"

namespace tessellane_desktop::platform {
namespace {

// user-dirs.dirs is a few lines; anything longer is not one.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The value of one `XDG_PICTURES_DIR="..."` line.
std::optional<std::filesystem::path> pictures_assignment(std::string_view line, const std::filesystem::path& home) {
  constexpr std::string_view kKey = "XDG_PICTURES_DIR";
  std::string_view rest = skip_blanks(line);
  if (!rest.starts_with(kKey)) return std::nullopt;
  rest = skip_blanks(rest.substr(kKey.size()));
  if (!rest.starts_with("=\"")) return std::nullopt;
  rest.remove_prefix(2);
  bool relative_to_home = false;
  if (rest.starts_with("$HOME")) {
    relative_to_home = true;
    rest.remove_prefix(5);
    if (!rest.empty() && rest.front() != '/' && rest.front() != '"') return std::nullopt;  // $HOMEX is no home
  } else if (!rest.starts_with("/")) {
    return std::nullopt;  // only absolute paths and paths below $HOME are meaningful
  }
  std::string value;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\' && i + 1 < rest.size()) {
      value += rest[++i];
    } else if (rest[i] == '"') {
      return relative_to_home ? std::filesystem::path(home.native() + value) : std::filesystem::path(value);
    } else {
      value += rest[i];
    }
  }
  return std::nullopt;  // not closed
}

}  // namespace

std::optional<std::filesystem::path> pictures_folder_from_user_dirs(std::string_view text,
                                                                    const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    // A later assignment wins, as it would when the shell reads the file.
    if (auto value = pictures_assignment(text.substr(0, end), home)) found = std::move(value);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

std::optional<std::filesystem::path> user_profile_folder() {
  auto home = non_empty_env("HOME");
  if (!home) return std::nullopt;
  return std::filesystem::path(std::move(*home));
}

std::optional<std::filesystem::path> user_config_folder() {
  if (auto config = non_empty_env("XDG_CONFIG_HOME"); config && config->front() == '/')
    return std::filesystem::path(std::move(*config));
  if (auto home = user_profile_folder()) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> pictures_folder() {
  const auto home = user_profile_folder();
  if (!home) return std::nullopt;
  // The file xdg-user-dirs keeps the user's folders in.
  if (const auto text = read_file(*user_config_folder() / "user-dirs.dirs", kMaxUserDirsBytes)) {
    const std::string_view view(reinterpret_cast<const char*>(text->data()), text->size());
    if (auto xdg = pictures_folder_from_user_dirs(view, *home)) return xdg;
  }
  return *home / "Pictures";
}

ScreenshotsFolderRecord screenshots_folder_record() {
  // There is no registry here; the Screenshots folder is the one desktop
  // screenshot tools use, "Screenshots" in the Pictures folder.
  const auto pictures = pictures_folder();
  if (!pictures) return std::monostate{};
  return *pictures / "Screenshots";
}

}  // namespace tessellane_desktop::platform
