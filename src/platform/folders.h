#pragma once
// The user's folders the screen captures need: the profile folder, the
// Pictures folder and the system's record of the Screenshots folder.
#include <filesystem>
#include <optional>
#include <string>

namespace tessellane_desktop::platform {

// The user's profile folder as raw bytes (HOME here); nothing when unset.
std::optional<std::string> user_profile_folder();

// The user's Pictures folder: the XDG pictures folder of xdg-user-dirs
// (XDG_PICTURES_DIR in user-dirs.dirs), else the profile folder joined with
// "Pictures"; nothing when there is no profile folder.
std::optional<std::filesystem::path> pictures_folder();

// What the system's registry query tool prints for the Screenshots known
// folder (raw bytes of its standard output): the value's line holds its type
// marker (REG_SZ or REG_EXPAND_SZ) and then the value, percent references
// unexpanded. Nothing when the tool cannot be started. Systems without a
// registry answer in the same form from their own record of the folder (here
// the Pictures folder joined with "Screenshots").
std::optional<std::string> query_screenshots_folder_value();

}  // namespace tessellane_desktop::platform
