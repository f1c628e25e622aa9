#pragma once
// The screenshot watcher: finds new files in the screenshot folders, decides
// when one is complete, and turns it into a quick card (recording it and
// creating or waking the quick window).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "platform/folder_changes.h"
#include "shell/app.h"

namespace tessellane_desktop::capture {

using WatchClock = std::chrono::steady_clock;

// The regular look at every folder, and the time a file's size must hold
// still between two sightings before it counts as complete.
inline constexpr std::chrono::milliseconds kWatchInterval{700};
// The candidate folders are worked out again every this many polls (about 28 s).
inline constexpr std::uint32_t kFolderRefreshPolls = 40;
// At most this many new screenshots are announced per poll interval; more
// that settle at once wait for the next polls, oldest first.
inline constexpr std::size_t kMaxAnnouncementsPerPoll = 8;
// A folder whose metadata has held still this long is not listed again until
// it changes: a change within the file system's timestamp granularity of the
// last listing has surely shown by then (FAT counts in 2 s steps).
inline constexpr std::chrono::milliseconds kFolderSettledAfter{4 * kWatchInterval};
// Every folder is listed in full this often whether it changed or not: some
// network and FUSE file systems never change a folder's timestamps.
inline constexpr std::chrono::seconds kFullListingPeriod{10};

// The watcher's own state, private to its thread. Its rules: a file present
// when the watcher starts never becomes a card; in a folder that joins later,
// only the files made or changed since the watcher started are new; a new
// file is announced once it shows the same non-zero size at two sightings at
// least 700 ms apart; an announced file is never announced again.
//
// It looks at every folder every 700 ms, and where the system reports folder
// changes it also hears of a new file, or of a candidate folder coming into
// being, at once: the file's first sighting is then made at that moment, not
// at the next poll.
class ScreenshotWatcher {
 public:
  // The candidate folders, existing or not, in their order.
  using CandidateSource = std::function<std::vector<std::filesystem::path>()>;
  using Change = platform::FolderChanges::Change;

  // Watches the candidates that exist (what they hold now never becomes a
  // card); `changes` may be null (polling alone).
  ScreenshotWatcher(shell::AppHandle app, CandidateSource candidates,
                    std::unique_ptr<platform::FolderChanges> changes, WatchClock::time_point now);
  // The system's candidates and notifications.
  explicit ScreenshotWatcher(shell::AppHandle app);

  // The regular poll: refreshes the candidates on every 40th, then looks at
  // every folder.
  void poll(WatchClock::time_point now);

  // Waits for folder notifications until `deadline` at most (without them, it
  // sleeps until then) and answers them.
  std::vector<Change> wait_for_changes(WatchClock::time_point deadline);
  // Acts on notifications (new files are sighted, folders that came into
  // being join) and takes the second look at files that are due for it.
  void handle(const std::vector<Change>& changes, WatchClock::time_point now);
  // When the next file is due for its second look; nothing when none is.
  std::optional<WatchClock::time_point> next_look() const;

  std::vector<std::filesystem::path> folders() const;

  // Where the watcher reads a folder's metadata from (platform::file_info);
  // tests stand in for file systems that never change a folder's timestamps.
  using FolderInfoReader = std::function<platform::Result<platform::FileInfo>(const std::filesystem::path&)>;
  void read_folder_info_with(FolderInfoReader reader) { folder_info_ = std::move(reader); }

 private:
  // Which state of a folder was listed last: the same values mean the same
  // entries (timestamps change with every entry made, renamed or removed).
  struct FolderStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t modified = 0, changed = 0;
    bool operator==(const FolderStamp&) const = default;
  };
  // Where a folder's notifications come from: the folder itself, or while it
  // does not exist the nearest folder above it, which tells when it appears.
  struct Arm {
    std::optional<platform::FolderChanges::WatchId> id;
    std::filesystem::path at;
    bool on_folder = false;
  };
  struct Sighting {
    std::uint64_t size = 0;
    WatchClock::time_point since;  // the first sighting at this size
  };
  struct Folder {
    std::filesystem::path path;
    std::unordered_set<std::string> seen;                // names; never shrinks
    std::unordered_map<std::string, Sighting> sizes;     // names sighted, not yet announced
    std::optional<FolderStamp> stamp;                    // as of the last look
    WatchClock::time_point stamp_since;                  // when that stamp was first read
    WatchClock::time_point listed_at;
    bool listing_settled = false;  // the last listing came after the stamp had held still
    bool must_list = false;        // a notification says the last listing may be stale
    std::vector<std::string> unseen;                     // image names not seen at the last listing
    Arm arm;
  };
  struct Candidate {
    std::filesystem::path path;
    Arm arm;
  };
  // A file that settled but waits for its turn to be announced.
  struct Settled {
    std::size_t folder;
    std::string name;
    std::uint64_t size;
    std::uint64_t round;  // the round it settled in
  };
  // A file due for its second look.
  struct Due {
    WatchClock::time_point at;
    std::size_t folder;
    std::string name;
    bool operator>(const Due& other) const { return at > other.at; }
  };

  void take_candidates(const std::vector<std::filesystem::path>& paths, WatchClock::time_point now, bool at_start);
  void join_existing_candidates(WatchClock::time_point now, bool at_start);
  void join(std::filesystem::path path, WatchClock::time_point now, bool at_start);
  void refresh_candidates(WatchClock::time_point now);
  void arm(Arm& arm, const std::filesystem::path& target);
  void disarm(Arm& arm);
  static bool concerns(const Arm& arm, const std::filesystem::path& target, const Change& change);
  void take_due_looks(WatchClock::time_point now);
  void scan(std::size_t index, WatchClock::time_point now);
  void look_at(std::size_t index, const std::string& name, WatchClock::time_point now);
  const std::vector<std::string>& unseen_names(std::size_t index, WatchClock::time_point now);
  void announce_settled(WatchClock::time_point now);
  void announce(const std::filesystem::path& path, std::uint64_t size);

  shell::AppHandle app_;
  CandidateSource candidate_source_;
  FolderInfoReader folder_info_ = platform::file_info;
  std::unique_ptr<platform::FolderChanges> changes_;
  std::int64_t started_;  // the file clock when the watcher started
  std::vector<Folder> folders_;
  std::vector<Candidate> waiting_;  // candidates that do not exist yet
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
  std::deque<Settled> settled_;
  std::size_t announcements_left_ = kMaxAnnouncementsPerPoll;
  std::uint32_t polls_ = 0;
  std::uint64_t rounds_ = 0;
};

// The body of the watcher thread: runs for good.
[[noreturn]] void watch_screenshots(shell::AppHandle app);
// The same loop on a watcher of the caller's, until `go_on` answers false
// (it is asked after every wake-up, at least every 700 ms).
void watch_screenshots(ScreenshotWatcher& watcher, const std::function<bool()>& go_on);

}  // namespace tessellane_desktop::capture
