#pragma once
// The user's folders the screen captures need: the profile folder, the
// Pictures folder and the system's record of the Screenshots folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessellane_desktop::platform {

// The user's profile folder as the system holds it (HOME here, bytes as they
// are); nothing when it is unset or empty.
std::optional<std::filesystem::path> user_profile_folder();

// The user's configuration folder by the XDG base-directory rules:
// $XDG_CONFIG_HOME when it is an absolute path (a relative one is ignored),
// else the profile folder joined with ".config"; nothing when neither is set.
std::optional<std::filesystem::path> user_config_folder();

// The user's Pictures folder: the XDG pictures folder of xdg-user-dirs
// (XDG_PICTURES_DIR in user-dirs.dirs), else the profile folder joined with
// "Pictures"; nothing when there is no profile folder.
std::optional<std::filesystem::path> pictures_folder();

// The XDG_PICTURES_DIR assignment of a user-dirs.dirs text, which
// xdg-user-dirs writes as shell assignments: "$HOME/Pictures" or an absolute
// path in double quotes, a backslash quoting the next character. The last
// well-formed assignment counts; nothing when there is none.
std::optional<std::filesystem::path> pictures_folder_from_user_dirs(std::string_view text,
                                                                    const std::filesystem::path& home);

// What the registry query tool printed for the Screenshots known folder (raw
// bytes of its standard output): the value's line holds its type marker
// (REG_SZ or REG_EXPAND_SZ) and the value, percent references unexpanded.
struct RegistryToolOutput {
  std::string bytes;
};

// The system's record of the Screenshots known folder: the registry tool's
// output where a registry holds it; elsewhere the folder itself, handed over
// as a path (here the Pictures folder joined with "Screenshots"), so that
// its bytes reach the folder rules untouched. Nothing when the tool cannot
// be started or there is no Pictures folder.
using ScreenshotsFolderRecord = std::variant<std::monostate, RegistryToolOutput, std::filesystem::path>;
ScreenshotsFolderRecord screenshots_folder_record();

}  // namespace tessellane_desktop::platform
