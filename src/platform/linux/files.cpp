/*
 * Wraps POSIX file calls in Result-returning helpers: stat metadata, a wall clock in nanoseconds,
 * folder listing, size-limited reads, plain and atomic writes, and nested folder creation.
 * read_file and write_file open through open_retrying, and Descriptor closes what was opened on
 * every return path. Atomic replacement writes a hidden temporary beside the target, syncs it and
 * renames it over the target. replace_file_through_links first follows the symlink chain, so the
 * link survives and the file it ends at is replaced. Failures carry the failing call's name and
 * path through os_error.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace tessellane_desktop::platform {
namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now; the close's failure is a pending write's.
  Result<void> close(const std::filesystem::path& path) {
    // fd_ becomes -1 before the close, so the destructor never closes the number again, even when
    // this close fails.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return os_error("close", path);
    return success();
  }

 private:
  int fd_;
};

// Retries only on EINTR; any other failure returns -1 with errno set. The mode matters only with
// O_CREAT.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  while ((fd = ::open(path, flags | O_CLOEXEC, mode)) < 0 && errno == EINTR) {
  }
  return fd;
}

}  // namespace

Result<FileInfo> file_info(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error("stat", path);
  FileInfo info;
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Nanoseconds since the epoch; for example, tv_sec 2 and tv_nsec 5 give 2000000005.
  info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  info.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.is_folder = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  return info;
}

// Uses the same units and epoch as FileInfo's times; the coarse clock is cheaper but less fine.
// The clock_gettime result is not checked, so on failure the answer is 0.
std::int64_t file_clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Returns bare names in readdir order, unsorted, with "." and ".." left out.
Result<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return os_error("opendir", folder);
  std::vector<std::filesystem::path> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

Result<std::vector<unsigned char>> read_file(const std::filesystem::path& path, std::size_t max_bytes, Links links) {
  // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait;
  // neither is read once fstat has told what it is.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
  Descriptor fd(open_retrying(path.c_str(), flags));
  if (fd.get() < 0) return os_error("open", path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error("fstat", path);
  if (!S_ISREG(st.st_mode))
    return os_error("read", path, std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument),
                    "not a regular file");
  const auto too_large = [&] {
    return os_error("read", path, std::make_error_code(std::errc::file_too_large),
                    "larger than " + std::to_string(max_bytes) + " bytes");
  };
  // A size exactly at max_bytes is accepted; with max 10, 10 bytes pass and 11 are refused.
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  // One allocation for the size fstat gave; a file that grew since is read on
  // in chunks, up to one byte past the limit, which refuses it.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t filled = 0;
  unsigned char chunk[16 * 1024];
  for (;;) {
    // Reads fill the presized vector first; once filled reaches the fstat size, reads go to chunk
    // and are appended. For example, fstat says 100 and max is 120: growth to 110 is kept, growth
    // to 130 is refused.
    const bool into_buffer = filled < bytes.size();
    const ssize_t got = into_buffer ? ::read(fd.get(), bytes.data() + filled, bytes.size() - filled)
                                    : ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error("read", path);
    }
    if (got == 0) break;
    if (!into_buffer) {
      if (filled + static_cast<std::size_t>(got) > max_bytes) return too_large();
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    filled += static_cast<std::size_t>(got);
  }
  // Shrinks the vector when the file got shorter after fstat and read hit its end early.
  bytes.resize(filled);
  return bytes;
}

namespace {

// The umask still narrows this mode at open.
mode_t file_mode(Access access) { return access == Access::OwnerOnly ? 0600 : 0666; }

// Loops over short writes and retries EINTR.
Result<void> write_all(int fd, std::span<const unsigned char> bytes, const std::filesystem::path& path) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return os_error("write", path);
    }
    written += static_cast<std::size_t>(put);
  }
  return success();
}

}  // namespace

// Truncates and rewrites in place, so this is not atomic. The close result is returned because a
// delayed write error can surface only at close.
Result<void> write_file(const std::filesystem::path& path, std::span<const unsigned char> bytes, Access access) {
  Descriptor fd(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, file_mode(access)));
  if (fd.get() < 0) return os_error("open", path);
  if (auto written = write_all(fd.get(), bytes, path); !written) return written;
  return fd.close(path);
}

namespace {

// Writes a new file beside `path` and renames it over the path; the new file
// is owner-only unless `mode` names its permissions.
Result<void> replace_with_new_file(const std::filesystem::path& path, std::span<const unsigned char> bytes,
                                   std::optional<mode_t> mode) {
  // A bare name like "notes.txt" gives "./.notes.txt.XXXXXX", so the temporary stays in the
  // target's folder, as rename needs.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string name = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp makes the file owner-only and never opens what stands there.
  Descriptor fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return os_error("mkostemp", folder);
  const std::filesystem::path temporary = name;
  Result<void> done = write_all(fd.get(), bytes, temporary);
  // The order is write, chmod, fsync, close, rename: syncing before the rename keeps the new name
  // from pointing at unwritten data.
  if (done && mode && ::fchmod(fd.get(), *mode) != 0) done = os_error("fchmod", temporary);
  if (done && ::fsync(fd.get()) != 0) done = os_error("fsync", temporary);
  // The close always runs, but its error is kept only when nothing failed before it.
  if (auto closed = fd.close(temporary); done && !closed) done = closed;
  if (done && ::rename(temporary.c_str(), path.c_str()) != 0) done = os_error("rename", path);
  // Any failure, including a failed rename, removes the temporary.
  if (!done) (void)::unlink(temporary.c_str());
  return done;
}

// Where a chain of symbolic links starting at `path` ends: the first path
// that is no link (or does not exist). ELOOP after as many links as the
// system itself follows.
Result<std::filesystem::path> link_destination(const std::filesystem::path& start) {
  std::filesystem::path path = start;
  // Allows 41 lstat checks, so up to 40 links are followed.
  for (int links = 0; links <= 40; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return os_error("lstat", path);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    // A link's st_size is its target's length, and some links report 0, so 255 is tried. The extra
    // byte lets a full read show that the target was cut off.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
      if (got < 0) return os_error("readlink", path);
      if (static_cast<std::size_t>(got) < target.size()) {
        target.resize(static_cast<std::size_t>(got));
        break;
      }
      target.resize(target.size() * 2);  // the link changed meanwhile
    }
    const std::filesystem::path next(target);
    // A relative target counts from the link's own folder: "/home/u/cfg" pointing to
    // "settings/cfg" gives "/home/u/settings/cfg".
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return os_error("readlink", start, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  return replace_with_new_file(path, bytes, std::nullopt);
}

Result<void> replace_file_through_links(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  const auto destination = link_destination(path);
  if (!destination) return destination.error();
  std::optional<mode_t> mode;
  // When no link was followed, mode stays empty and the new file is owner-only.
  if (*destination != path) {
    // The user's own file elsewhere keeps the permissions the user gave it.
    struct stat st {};
    // When the stat fails, for example because the destination does not exist yet, the file is
    // owner-only.
    if (::stat(destination->c_str(), &st) == 0) mode = st.st_mode & 0777;
  }
  return replace_with_new_file(*destination, bytes, mode);
}

Result<void> create_folders(const std::filesystem::path& folder, Access access) {
  if (folder.empty()) return os_error("mkdir", folder, std::make_error_code(std::errc::invalid_argument));
  const mode_t mode = access == Access::OwnerOnly ? 0700 : 0777;
  std::filesystem::path made;
  // An absolute path starts with "/", whose mkdir fails with EEXIST and then passes the stat
  // check.
  for (const auto& part : folder) {
    made /= part;
    if (::mkdir(made.c_str(), mode) == 0) continue;
    if (errno != EEXIST) return os_error("mkdir", made);
    struct stat st {};
    // stat follows links, so a symlink to a folder counts as an existing folder.
    if (::stat(made.c_str(), &st) != 0) return os_error("stat", made);
    if (!S_ISDIR(st.st_mode)) return os_error("mkdir", made, std::make_error_code(std::errc::not_a_directory));
  }
  return success();
}

}  // namespace tessellane_desktop::platform
