/*
 * Watches folders through one nonblocking inotify descriptor and hands out WatchIds mapped onto
 * kernel watch descriptors. Several ids share one kernel watch when a folder is watched twice.
 * wait_until polls until events arrive or the deadline passes; read_changes then drains the queue,
 * and add_change turns each event into one Change per id sharing its watch. A queue overflow
 * yields a Lost change with id 0. A folder's deletion, move, unmount or dropped watch yields
 * FolderGone for each id and forgets the watch, so its later events are ignored.
 */
#include "platform/folder_changes.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace tessellane_desktop::platform {
namespace {

// Entries made or moved in, files closed after writing, and the folder's own
// end. Every watch asks for the same events: the kernel keeps one watch per
// folder, so two paths of one folder share it.
constexpr std::uint32_t kEvents =
    IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// IN_UNMOUNT and IN_IGNORED are reported by the kernel without being asked for.
constexpr std::uint32_t kFolderEnded = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

class InotifyChanges final : public FolderChanges {
 public:
  explicit InotifyChanges(int fd) : fd_(fd) {}
  ~InotifyChanges() override { ::close(fd_); }
  InotifyChanges(const InotifyChanges&) = delete;
  InotifyChanges& operator=(const InotifyChanges&) = delete;

  Result<WatchId> watch(const std::filesystem::path& folder) override {
    // Returns the existing descriptor for a folder already watched; passing the same mask again
    // changes nothing.
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kEvents);
    if (wd < 0) return os_error("inotify_add_watch", folder);
    const WatchId id = next_id_++;
    // Ids are only appended, so a second watch of one folder shares this entry.
    watches_[wd].push_back(id);
    return id;
  }

  void unwatch(WatchId id) override {
    for (auto it = watches_.begin(); it != watches_.end(); ++it) {
      auto& ids = it->second;
      // Only the id's own entry goes. The kernel watch is removed once no ids remain, and an
      // unknown id does nothing.
      if (std::erase(ids, id) == 0) continue;
      if (ids.empty()) {
        (void)::inotify_rm_watch(fd_, it->first);
        watches_.erase(it);
      }
      return;
    }
  }

  std::vector<Change> wait_until(std::chrono::steady_clock::time_point deadline) override {
    constexpr std::chrono::milliseconds kLongestWait{60'000};
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      // poll takes an int of milliseconds. Waits are capped at 60 s and looped, so a deadline 150
      // s away waits 60, 60, then 30 s.
      const bool capped = deadline > now + kLongestWait;
      // Rounding up keeps a deadline 0.4 ms away from becoming a busy zero wait. A past deadline
      // goes negative and is clamped to 0 below.
      const auto left = capped ? kLongestWait : std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      pollfd ready{fd_, POLLIN, 0};
      const int got = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (got > 0) return read_changes();
      // EINTR loops to recompute the time left. Other poll errors and a timeout at the real
      // deadline return no changes.
      if (got < 0 && errno != EINTR) return {};
      if (got == 0 && !capped) return {};
    }
  }

 private:
  std::vector<Change> read_changes() {
    std::vector<Change> changes;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // EAGAIN: all read
      // event.len includes the name's padding, so `at` steps to the next record.
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + sizeof(inotify_event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        // An empty name means the event concerns the watched folder itself.
        add_change(changes, event, event.len ? std::filesystem::path(name) : std::filesystem::path());
      }
    }
    return changes;
  }

  void add_change(std::vector<Change>& changes, const inotify_event& event, std::filesystem::path name) {
    if (event.mask & IN_Q_OVERFLOW) {
      changes.push_back({0, Kind::Lost, {}});
      return;
    }
    const auto found = watches_.find(event.wd);
    if (found == watches_.end()) return;  // a watch ended since
    if (event.mask & kFolderEnded) {
      // A folder moved away keeps its watch in the kernel, under its new
      // name; the path watched is gone all the same.
      for (const WatchId id : found->second) changes.push_back({id, Kind::FolderGone, {}});
      // IN_IGNORED means the kernel already dropped the watch; otherwise it is removed here.
      if (!(event.mask & IN_IGNORED)) (void)::inotify_rm_watch(fd_, found->first);
      watches_.erase(found);
      return;
    }
    // IN_CLOSE_WRITE gives EntryWritten; a creation or move-in gives EntryAdded.
    const Kind kind = event.mask & IN_CLOSE_WRITE ? Kind::EntryWritten : Kind::EntryAdded;
    for (const WatchId id : found->second) changes.push_back({id, kind, name});
  }

  int fd_;
  WatchId next_id_ = 1;
  std::map<int, std::vector<WatchId>> watches_;  // kernel watch -> the ids sharing it
};

}  // namespace

Result<std::unique_ptr<FolderChanges>> FolderChanges::open() {
  // IN_NONBLOCK lets read_changes's drain loop end on EAGAIN instead of blocking.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return os_error("inotify_init1");
  return std::unique_ptr<FolderChanges>(std::make_unique<InotifyChanges>(fd));
}

}  // namespace tessellane_desktop::platform
