#pragma once
// The save dialog for captures: it opens in Pictures/Capturas and proposes
// "Captura <date and time>.png".
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "capture/save_result.h"
#include "shell/app.h"

namespace tessellane_desktop::capture {

// The local time as "yyyy-MM-dd HH.mm.ss"; empty when it cannot be had.
std::string local_date_stamp();

// "Captura " + the stamp + ".png", or "Captura nueva.png" without a stamp.
std::string proposed_file_name(std::string_view stamp);

// Creates Pictures/Capturas (errors ignored) and asks the user where to
// save, above `parent` when given. Blocks until the user answers; nothing
// when the dialog is cancelled or fails. The chosen path is used unchanged.
std::optional<std::filesystem::path> ask_save_path(const shell::AppHandle& app,
                                                   const std::optional<shell::Window>& parent);

// Asks where to save (above `parent` when given) and writes `bytes` there:
// what quick_save and capture_save answer. A cancelled dialog or a failed
// write is {"ok":false}; the write's reason is said on standard error.
SaveResult save_capture_as(const shell::AppHandle& app, const std::optional<shell::Window>& parent,
                           std::span<const unsigned char> bytes);

}  // namespace tessellane_desktop::capture
