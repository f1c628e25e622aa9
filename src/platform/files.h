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
  // Last-write time in nanoseconds since the system's epoch (the clock of
  // std::chrono::system_clock).
  std::int64_t modified = 0;
  // Last change of the entry's metadata, in the same unit.
  std::int64_t changed = 0;
  // Which file this is: equal pairs name the same file while it exists.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool is_folder = false;
  bool is_regular = false;
};

// A path's metadata with links followed; nothing when it cannot be read.
std::optional<FileInfo> file_info(const std::filesystem::path& path);

// The names of a folder's entries (without "." and ".."), in the order the
// system lists them; nothing when the folder cannot be opened. A listing that
// fails part-way keeps the names read before the failure.
std::optional<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);

// Whether a read goes through a symbolic link that the path itself names.
enum class Links { Follow, Refuse };

// The whole content of a regular file of at most `max_bytes`; nothing when it
// cannot be read. Files that other programs or the user control are read
// only this way: the open never waits (a FIFO, a device or a socket is
// refused before anything is read), a file larger than `max_bytes` is refused
// rather than read, also when it grows while it is read, and with
// Links::Refuse a link in the path's last component is refused too.
std::optional<std::vector<unsigned char>> read_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                    Links links = Links::Follow);

// Writes `bytes` as the whole content of the file, creating it or truncating
// an existing one; false when any step fails.
bool write_file(const std::filesystem::path& path, std::span<const unsigned char> bytes);

// Creates a folder with all its missing parents; false when it fails.
bool create_folders(const std::filesystem::path& folder);

}  // namespace tessellane_desktop::platform
