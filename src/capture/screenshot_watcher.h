#pragma once
// The screenshot watcher: polls the screenshot folders, decides when a new
// file is complete, and turns it into a quick card (recording it and creating
// or waking the quick window).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shell/app.h"

namespace tessellane_desktop::capture {

inline constexpr std::chrono::milliseconds kWatchInterval{700};
// The folder list is worked out again every this many polls (about 28 s).
inline constexpr std::uint32_t kFolderRefreshPolls = 40;
// At most this many new screenshots are announced in one poll; more that
// settle at once wait for the next polls, oldest first.
inline constexpr std::size_t kMaxAnnouncementsPerPoll = 8;
// A folder whose metadata has not changed for this many polls in a row is not
// listed again until it changes: a change within the file system's timestamp
// granularity of the last listing has surely shown by then.
inline constexpr int kPollsBeforeTrustingAFolder = 4;

// The watcher's own state, private to its thread. Its rules: a file present
// when its folder starts being watched never becomes a card; a new file is
// announced once it shows the same non-zero size at two polls in a row; an
// announced file is never announced again.
class ScreenshotWatcher {
 public:
  using FolderSource = std::function<std::vector<std::filesystem::path>()>;
  // Watches the folders `find_folders` gives; what they hold now never becomes a card.
  ScreenshotWatcher(shell::AppHandle app, FolderSource find_folders);
  explicit ScreenshotWatcher(shell::AppHandle app);

  // One poll: refreshes the folders on every 40th, then scans them.
  void poll();

  std::vector<std::filesystem::path> folders() const;

 private:
  // Which state of a folder was listed last: the same values mean the same
  // entries (timestamps change with every entry made, renamed or removed).
  struct FolderStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified = 0, changed = 0;
    bool operator==(const FolderStamp&) const = default;
  };
  struct Folder {
    std::filesystem::path path;
    std::unordered_set<std::string> seen;                   // names; never shrinks
    std::unordered_map<std::string, std::uint64_t> sizes;   // name -> size at the last sighting
    std::optional<FolderStamp> stamp;                       // as of the last listing
    int unchanged_polls = 0;
    std::vector<std::string> unseen;                        // image names of the last listing not seen then
  };
  // A file that settled but waits for its turn to be announced.
  struct Settled {
    std::size_t folder;
    std::string name;
    std::uint64_t size;
    std::uint32_t poll;  // the poll it settled in
  };

  void watch_folder(std::filesystem::path path);
  void scan(std::size_t index);
  const std::vector<std::string>& unseen_names(Folder& folder);
  void announce_settled();
  void announce(const std::filesystem::path& path, std::uint64_t size);

  shell::AppHandle app_;
  FolderSource find_folders_;
  std::vector<Folder> folders_;
  std::deque<Settled> settled_;
  std::uint32_t polls_ = 0;
};

// The body of the watcher thread: polls every 700 ms for good.
[[noreturn]] void watch_screenshots(shell::AppHandle app);
// The same loop with its own sleep, which answers whether to go on (tests end it).
void watch_screenshots(shell::AppHandle app, const std::function<bool(std::chrono::milliseconds)>& sleep);

}  // namespace tessellane_desktop::capture
