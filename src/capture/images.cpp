/*
 * Finds image entries in a screenshot folder by their extension and picks the newest of several
 * files. has_image_extension judges a name alone. is_image_file and list_images join accepted
 * names to their folder, while list_image_names keeps the bare names. Both listings go through
 * folder_entries, so a folder that cannot be listed gives an empty list. pick_newest_file asks the
 * platform for each path's last-write time.
 */
#include "capture/images.h"

#include <string_view>

#include "common/report.h"
#include "common/text.h"
#include "platform/files.h"

namespace tessellane_desktop::capture {

bool has_image_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name whose only dot leads it, such as ".png", has no extension; ".." would leave an empty
  // extension that the size check below also refuses.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  const std::string_view extension = name.substr(dot + 1);
  // Only a three- or four-byte extension can spell "png", "jpg" or "jpeg", so the lowercase copy
  // always fits the four-byte buffer.
  if (extension.size() < 3 || extension.size() > 4 || !common::is_valid_utf8(extension)) return false;
  char lower[4] = {};
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const char c = extension[i];
    // Only ASCII capitals are folded, so "PNG" and "JpEg" match while other letters are compared
    // as they stand.
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view small(lower, extension.size());
  return small == "png" || small == "jpg" || small == "jpeg";
}

std::optional<std::filesystem::path> is_image_file(const std::filesystem::path& folder,
                                                   const std::filesystem::path& name) {
  // The check looks at the entry's own name, not the joined path, so a dot in the folder's name
  // never counts.
  if (!has_image_extension(name.native())) return std::nullopt;
  return folder / name;
}

namespace {

// The folder's entries; none when it cannot be listed, which is said unless
// the folder is simply not there (any more).
std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder) {
  auto names = platform::list_folder(folder);
  if (names) return std::move(names).value();
  if (!common::is_missing(names.error())) common::report_dropped("a screenshot folder is passed over", names.error());
  return {};
}

}  // namespace

std::vector<std::filesystem::path> list_images(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> images;
  for (const auto& name : folder_entries(folder))
    if (auto path = is_image_file(folder, name)) images.push_back(std::move(*path));
  return images;
}

std::vector<std::string> list_image_names(const std::filesystem::path& folder) {
  std::vector<std::string> images;
  for (const auto& name : folder_entries(folder))
    if (has_image_extension(name.native())) images.push_back(name.native());
  return images;
}

std::optional<std::filesystem::path> pick_newest_file(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return std::nullopt;
  std::size_t pick = 0;
  std::optional<std::int64_t> pick_time;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto info = platform::file_info(paths[i]);
    const std::optional<std::int64_t> time = info ? std::optional(info->modified) : std::nullopt;
    // The first path is taken whatever its time. After that, a readable time at least as late
    // replaces the pick, so ties go to the later path. A pick without a readable time is replaced
    // by any later path, even an unreadable one. Example: times 5, unreadable, 5 give index 0,
    // then keep 0, then index 2.
    if (i == 0 || !pick_time || (time && *time >= *pick_time)) {
      pick = i;
      pick_time = time;
    }
  }
  return paths[pick];
}

}  // namespace tessellane_desktop::capture
