#include "capture/images.h"

#include <string_view>

#include "backend/unicode.h"
#include "platform/files.h"

namespace tessellane_desktop::capture {

std::optional<std::filesystem::path> is_image_file(const std::filesystem::path& folder,
                                                   const std::filesystem::path& name) {
  const std::string_view text = name.native();
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || text == "..") return std::nullopt;
  const std::string_view extension = text.substr(dot + 1);
  if (extension.size() < 3 || extension.size() > 4 || !backend::is_valid_utf8(extension)) return std::nullopt;
  std::string lower(extension);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower != "png" && lower != "jpg" && lower != "jpeg") return std::nullopt;
  return folder / name;
}

std::vector<std::filesystem::path> list_images(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> images;
  const auto names = platform::list_folder(folder);
  if (!names) return images;
  for (const auto& name : *names)
    if (auto path = is_image_file(folder, name)) images.push_back(std::move(*path));
  return images;
}

std::optional<std::filesystem::path> pick_newest_file(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return std::nullopt;
  std::size_t pick = 0;
  std::optional<std::int64_t> pick_time;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto info = platform::file_info(paths[i]);
    const std::optional<std::int64_t> time = info ? std::optional(info->modified) : std::nullopt;
    if (i == 0 || !pick_time || (time && *time >= *pick_time)) {
      pick = i;
      pick_time = time;
    }
  }
  return paths[pick];
}

}  // namespace tessellane_desktop::capture
