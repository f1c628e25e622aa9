#pragma once
// The image files of a screenshot folder and the newest of several files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellane_desktop::capture {

// The folder joined with `name` when the name's extension (the text after
// its last ".", none for a name without one, a name whose only "." leads it,
// and "..") is valid UTF-8 and reads "png", "jpg" or "jpeg" in small ASCII
// letters. What the entry is (file or folder) is not looked at.
std::optional<std::filesystem::path> is_image_file(const std::filesystem::path& folder,
                                                   const std::filesystem::path& name);

// Whether a folder entry's name is an image's by the rule above.
bool has_image_extension(std::string_view name);

// The folder's image entries in the order the system lists them; empty when
// the folder cannot be listed. Sub-folders are not entered.
std::vector<std::filesystem::path> list_images(const std::filesystem::path& folder);
// The same entries by name alone.
std::vector<std::string> list_image_names(const std::filesystem::path& folder);

// The path with the latest last-write time (links followed); among equal
// times the later in the list; a path whose time cannot be read loses to
// every path whose time can be read. Nothing for an empty list.
std::optional<std::filesystem::path> pick_newest_file(const std::vector<std::filesystem::path>& paths);

}  // namespace tessellane_desktop::capture
