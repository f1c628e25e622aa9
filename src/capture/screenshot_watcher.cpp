#include "capture/screenshot_watcher.h"

#include <algorithm>
#include <thread>

#include "capture/image_data.h"
#include "capture/images.h"
#include "capture/path_compare.h"
#include "capture/quick_cards.h"
#include "capture/quick_window.h"
#include "capture/screenshot_folders.h"
#include "capture/settings.h"
#include "platform/files.h"

namespace tessellane_desktop::capture {
namespace {

// Only files have a size worth comparing: a folder named like an image never
// settles into a card; what cannot be read counts as 0.
std::uint64_t sighted_size(const std::filesystem::path& path) {
  const auto info = platform::file_info(path);
  return info && !info->is_folder ? info->size : 0;
}

}  // namespace

ScreenshotWatcher::ScreenshotWatcher(shell::AppHandle app, FolderSource find_folders)
    : app_(std::move(app)), find_folders_(std::move(find_folders)) {
  for (auto& folder : find_folders_()) watch_folder(std::move(folder));
}

ScreenshotWatcher::ScreenshotWatcher(shell::AppHandle app) : ScreenshotWatcher(std::move(app), find_screenshot_folders) {}

std::vector<std::filesystem::path> ScreenshotWatcher::folders() const {
  std::vector<std::filesystem::path> paths;
  for (const auto& folder : folders_) paths.push_back(folder.path);
  return paths;
}

void ScreenshotWatcher::watch_folder(std::filesystem::path path) {
  Folder folder;
  for (auto& name : list_image_names(path)) folder.seen.insert(std::move(name));
  folder.path = std::move(path);
  folders_.push_back(std::move(folder));
}

void ScreenshotWatcher::poll() {
  ++polls_;
  if (polls_ % kFolderRefreshPolls == 0) {
    // Folders that appeared since (the first screenshot ever creates its
    // folder) join; folders that vanished stay and simply list nothing.
    for (auto& path : find_folders_()) {
      const bool known = std::any_of(folders_.begin(), folders_.end(),
                                     [&](const Folder& watched) { return same_path(watched.path, path); });
      if (!known) watch_folder(std::move(path));
    }
  }
  for (std::size_t i = 0; i < folders_.size(); ++i) scan(i);
  announce_settled();
}

// The image names of the folder that are not seen yet. A folder is listed
// again only when its metadata changed, or changed so recently that an entry
// made within the same timestamp tick could still be missing from the last
// listing; otherwise the last listing stands, and a poll of a folder of
// thousands of old screenshots costs one metadata read.
const std::vector<std::string>& ScreenshotWatcher::unseen_names(Folder& folder) {
  std::optional<FolderStamp> stamp;
  if (const auto info = platform::file_info(folder.path); info && info->is_folder)
    stamp = FolderStamp{info->device, info->inode, info->modified, info->changed};
  if (stamp && stamp == folder.stamp) {
    if (folder.unchanged_polls >= kPollsBeforeTrustingAFolder) {
      std::erase_if(folder.unseen, [&](const std::string& name) { return folder.seen.contains(name); });
      return folder.unseen;
    }
    ++folder.unchanged_polls;
  } else {
    folder.unchanged_polls = 0;
  }
  folder.stamp = stamp;
  folder.unseen.clear();
  for (auto& name : list_image_names(folder.path))
    if (!folder.seen.contains(name)) folder.unseen.push_back(std::move(name));
  return folder.unseen;
}

void ScreenshotWatcher::scan(std::size_t index) {
  Folder& folder = folders_[index];
  for (const auto& name : unseen_names(folder)) {
    const std::uint64_t size = sighted_size(folder.path / name);
    const auto known = folder.sizes.find(name);
    if (size != 0 && known != folder.sizes.end() && known->second == size) {
      folder.sizes.erase(known);
      folder.seen.insert(name);
      settled_.push_back({index, name, size, polls_});
    } else {
      folder.sizes[name] = size;
    }
  }
}

void ScreenshotWatcher::announce_settled() {
  for (std::size_t announced = 0; announced < kMaxAnnouncementsPerPoll && !settled_.empty();) {
    Settled next = std::move(settled_.front());
    settled_.pop_front();
    Folder& folder = folders_[next.folder];
    const std::filesystem::path path = folder.path / next.name;
    if (next.poll != polls_) {
      // It settled in an earlier poll and waited its turn: it must still hold
      // its size, or it is a file being written again and goes back to waiting.
      const std::uint64_t size = sighted_size(path);
      if (size != next.size) {
        folder.seen.erase(next.name);
        folder.sizes[next.name] = size;
        folder.unseen.push_back(std::move(next.name));
        continue;
      }
    }
    announce(path, next.size);
    ++announced;
  }
}

void ScreenshotWatcher::announce(const std::filesystem::path& path, std::uint64_t size) {
  // Too large to be shown, copied or opened: seen, but never a card.
  if (size > kMaxCaptureBytes) return;
  // Read afresh for every screenshot; one missed while the setting is off
  // stays seen and never becomes a card.
  if (!read_edit_captures(app_)) return;
  auto& quick = app_.state<QuickCards>();
  const std::string id = std::to_string(quick.next_card.fetch_add(1));
  {
    std::lock_guard lock(quick.cards_mutex);
    quick.cards[id] = path;
  }
  {
    std::lock_guard lock(quick.pending_mutex);
    quick.pending.push_back(id);
  }
  // The quick page takes the waiting cards when it loads, or when woken.
  if (auto window = app_.get_window("quick"))
    (void)window->emit("quick-wake", nullptr);
  else
    (void)build_quick_window(app_);
}

void watch_screenshots(shell::AppHandle app, const std::function<bool(std::chrono::milliseconds)>& sleep) {
  ScreenshotWatcher watcher(std::move(app));
  while (sleep(kWatchInterval)) watcher.poll();
}

void watch_screenshots(shell::AppHandle app) {
  watch_screenshots(std::move(app), [](std::chrono::milliseconds interval) {
    std::this_thread::sleep_for(interval);
    return true;
  });
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));  // the loop above never ends
}

}  // namespace tessellane_desktop::capture
