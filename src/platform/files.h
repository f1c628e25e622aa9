#pragma once
// Whole-file reads and writes, folder listings and file metadata. Failures
// are values with the system's reason: nothing here throws.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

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

// A path's metadata with links followed.
Result<FileInfo> file_info(const std::filesystem::path& path);

// The time the system stamps changed files with, as of now, in FileInfo's
// unit: a file made or changed from now on has a change time not before it.
// (The system's file clock is coarser than the precise one and lags it.)
std::int64_t file_clock_now();

// The names of a folder's entries (without "." and ".."), in the order the
// system lists them. A listing that fails part-way keeps the names read
// before the failure.
Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder);

// Whether a read goes through a symbolic link that the path itself names.
enum class Links { Follow, Refuse };

// The whole content of a regular file of at most `max_bytes`. Files that
// other programs or the user control are read only this way: the open never
// waits (a FIFO, a device or a socket is refused before anything is read), a
// file larger than `max_bytes` is refused rather than read, also when it
// grows while it is read, and with Links::Refuse a link in the path's last
// component is refused too.
Result<std::vector<unsigned char>> read_file(const std::filesystem::path& path, std::size_t max_bytes,
                                             Links links = Links::Follow);

// Who may read what the program writes: only this user (the program's own
// files and folders), or whoever the user's usual permissions let (documents
// the user saves, folders the user will see).
enum class Access { OwnerOnly, UsersDefault };

// Writes `bytes` as the whole content of the file, creating it (with `access`)
// or truncating an existing one.
Result<void> write_file(const std::filesystem::path& path, std::span<const unsigned char> bytes, Access access);

// Replaces the file by a new owner-only one holding `bytes`, in one step: a
// reader finds the old content or the new one, never a part, and a link at
// the path is replaced rather than written through. When a step fails the
// old file is left as it was.
Result<void> replace_file(const std::filesystem::path& path, std::span<const unsigned char> bytes);

// The same for a file the user may keep elsewhere and link in (a settings
// file in a folder of dotfiles): a symbolic link at the path is written
// through, so the file it leads to (through a chain of links) is replaced in
// its own folder, keeping its permissions, and the link stays. A dangling
// link makes the file it names. Without a link it is replace_file.
Result<void> replace_file_through_links(const std::filesystem::path& path, std::span<const unsigned char> bytes);

// Creates a folder with all its missing parents, each new one with `access`
// (ENOTDIR where a file stands in the way).
Result<void> create_folders(const std::filesystem::path& folder, Access access);

}  // namespace tessellane_desktop::platform
