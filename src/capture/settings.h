#pragma once
// The capture setting editCaptures, kept in settings.json in the app
// configuration folder: whether new screenshots become quick cards.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace tessellane_desktop::capture {

// The app configuration folder joined with "settings.json"; nothing when the
// system has no configuration folder. Neither is created or tested here.
std::optional<std::filesystem::path> locate_settings_file(const shell::AppHandle& app);

// The setting from the file's bytes (nothing: the file could not be read):
// the boolean "editCaptures" of a settings object, true in every other case
// (invalid UTF-8, a byte-order mark, anything but exactly one JSON value, a
// value that is no object, a missing or non-boolean member).
bool edit_captures_from_settings(const std::optional<std::string>& file_bytes);

// settings.json holds one small object; a larger file is not read.
inline constexpr std::size_t kMaxSettingsBytes = 16 * 1024;

// Reads settings.json afresh at every call; every failure reads as true.
bool read_edit_captures(const shell::AppHandle& app);

// The whole settings.json as the tray writes it: {"editCaptures":true} or
// {"editCaptures":false}, no blanks, no line break.
std::string settings_text(bool edit_captures);

}  // namespace tessellane_desktop::capture
