#pragma once
// Whole-file reads and writes, folder listings and file metadata. Failures
// are values: nothing here throws.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessellane_desktop::platform {

struct FileInfo {
  std::uint64_t size = 0;
  // Last-write time in nanoseconds since the system's epoch; only compared.
  std::int64_t modified = 0;
  bool is_folder = false;
};

// A path's metadata with links followed; nothing when it cannot be read.
std::optional<FileInfo> file_info(const std::filesystem::path& path);

// The names of a folder's entries (without "." and ".."), in the order the
// system lists them; nothing when the folder cannot be opened. A listing that
// fails part-way keeps the names read before the failure.
std::optional<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);

// The whole content of a file; nothing when it cannot be read.
std::optional<std::vector<unsigned char>> read_file(const std::filesystem::path& path);

// Writes `bytes` as the whole content of the file, creating it or truncating
// an existing one; false when any step fails.
bool write_file(const std::filesystem::path& path, std::span<const unsigned char> bytes);

// Creates a folder with all its missing parents; false when it fails.
bool create_folders(const std::filesystem::path& folder);

}  // namespace tessellane_desktop::platform
