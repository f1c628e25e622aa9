#pragma once
// The quick cards: every new screenshot found in a screenshot folder becomes
// a card of the small "quick" window. The watcher polls the folders, decides
// when a new file is complete, records the card and creates or wakes the
// quick window; the quick commands take, show and forget the cards.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shell/app.h"
#include "shell/url.h"

namespace tessellane_desktop::capture {

// Managed state. The two parts have a lock each and no code holds both: the
// watcher inserts into `cards` before it appends to `pending`, so an id found
// in `pending` is always in `cards` too.
struct QuickCards {
  std::mutex pending_mutex;
  std::vector<std::string> pending;  // ids not yet taken by the quick page, oldest first
  std::mutex cards_mutex;
  std::map<std::string, std::filesystem::path> cards;  // id -> capture file, until dismissed
  // The card counter: ids are its decimal values from 1; one per run, never stored.
  std::atomic<std::uint64_t> next_card{1};
};

inline constexpr std::chrono::milliseconds kWatchInterval{700};
// The folder list is worked out again every this many polls (about 28 s).
inline constexpr std::uint32_t kFolderRefreshPolls = 40;

// The watcher's own state, private to its thread.
class ScreenshotWatcher {
 public:
  using FolderSource = std::function<std::vector<std::filesystem::path>()>;
  // Watches the folders `find_folders` gives; what they hold now never becomes a card.
  explicit ScreenshotWatcher(shell::AppHandle app, FolderSource find_folders);
  explicit ScreenshotWatcher(shell::AppHandle app);

  // One poll: refreshes the folders on every 40th, then scans them. A new
  // file is announced once it shows the same non-zero size at two polls in a row.
  void poll();

  const std::vector<std::filesystem::path>& folders() const { return folders_; }

 private:
  void watch_folder(std::filesystem::path folder);
  void announce(const std::filesystem::path& path);

  shell::AppHandle app_;
  FolderSource find_folders_;
  std::vector<std::filesystem::path> folders_;
  std::unordered_set<std::string> seen_;                  // path keys; never shrinks
  std::unordered_map<std::string, std::uint64_t> sizes_;  // path key -> size at the last sighting
  std::uint32_t polls_ = 0;
};

// The body of the watcher thread: polls every 700 ms for good.
[[noreturn]] void watch_screenshots(shell::AppHandle app);
// The same loop with its own sleep, which answers whether to go on (tests end it).
void watch_screenshots(shell::AppHandle app, const std::function<bool(std::chrono::milliseconds)>& sleep);

// The quick window as the watcher creates it: hidden, frameless, transparent,
// above other windows, without focus or taskbar button.
shell::Result<shell::Window> build_quick_window(const shell::AppHandle& app);

// The navigation handler of the quick and editor windows: only the local
// pages' host and the shell's own scheme; anything else simply does not happen.
bool guard_local_navigation(const shell::Url& url);

}  // namespace tessellane_desktop::capture
