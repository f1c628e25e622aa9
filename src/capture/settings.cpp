#include "capture/settings.h"

#include "common/report.h"
#include "common/text.h"
#include "platform/files.h"
#include "shell/json.h"

namespace tessellane_desktop::capture {

std::optional<std::filesystem::path> locate_settings_file(const shell::AppHandle& app) {
  auto folder = app.app_config_dir();
  if (!folder) return std::nullopt;
  return *folder / "settings.json";
}

bool edit_captures_from_settings(const std::optional<std::string>& file_bytes) {
  if (!file_bytes || !common::is_valid_utf8(*file_bytes)) return true;
  // The JSON reader skips a leading byte-order mark on its own; the file
  // format has none, so such a file is not a settings file.
  if (file_bytes->starts_with("\xEF\xBB\xBF")) return true;
  const auto value = shell::Json::parse(*file_bytes, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return true;
  const auto member = value.find("editCaptures");
  if (member == value.end() || !member->is_boolean()) return true;
  return member->get<bool>();
}

bool read_edit_captures(const shell::AppHandle& app) {
  const auto path = locate_settings_file(app);
  if (!path) return true;
  // Read through a link (the user's dotfiles kept elsewhere), but only a
  // regular file: a FIFO, a device or a file too large to be settings reads
  // as unreadable.
  const auto bytes = platform::read_file(*path, kMaxSettingsBytes, platform::Links::Follow);
  if (!bytes) {
    // A file never written is the usual case, and reads as true too.
    if (!common::is_missing(bytes.error())) common::report_dropped("the capture setting reads as on", bytes.error());
    return true;
  }
  return edit_captures_from_settings(std::string(bytes->begin(), bytes->end()));
}

std::string settings_text(bool edit_captures) {
  return edit_captures ? R"({"editCaptures":true})" : R"({"editCaptures":false})";
}

}  // namespace tessellane_desktop::capture
