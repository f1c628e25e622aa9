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
#include "common/names.h"
#include "common/report.h"
#include "platform/files.h"

namespace tessellane_desktop::capture {
namespace {

// Only files have a size worth comparing: a folder named like an image never
// settles into a card; what cannot be read counts as 0.
std::uint64_t sighted_size(const std::filesystem::path& path) {
  const auto info = platform::file_info(path);
  return info && !info->is_folder ? info->size : 0;
}

bool is_folder(const std::filesystem::path& path) {
  const auto info = platform::file_info(path);
  return info && info->is_folder;
}

// The system's folder notifications; without them the watcher finds new
// files by looking alone, every 700 ms.
std::unique_ptr<platform::FolderChanges> system_folder_changes() {
  auto changes = platform::FolderChanges::open();
  if (changes) return std::move(changes).value();
  common::report_dropped("new screenshots are found by looking alone", changes.error());
  return nullptr;
}

}  // namespace

ScreenshotWatcher::ScreenshotWatcher(shell::AppHandle app, CandidateSource candidates,
                                     std::unique_ptr<platform::FolderChanges> changes, WatchClock::time_point now)
    : app_(std::move(app)),
      candidate_source_(std::move(candidates)),
      changes_(std::move(changes)),
      started_(platform::file_clock_now()) {
  take_candidates(candidate_source_(), now, /*at_start=*/true);
}

ScreenshotWatcher::ScreenshotWatcher(shell::AppHandle app)
    : ScreenshotWatcher(std::move(app), find_screenshot_folder_candidates, system_folder_changes(), WatchClock::now()) {}

std::vector<std::filesystem::path> ScreenshotWatcher::folders() const {
  std::vector<std::filesystem::path> paths;
  for (const auto& folder : folders_) paths.push_back(folder.path);
  return paths;
}

// --- folders and candidates ------------------------------------------------------------

void ScreenshotWatcher::take_candidates(const std::vector<std::filesystem::path>& paths, WatchClock::time_point now,
                                        bool at_start) {
  std::vector<Candidate> waiting;
  for (const auto& path : paths) {
    const auto same = [&](const auto& known) { return same_path(known.path, path); };
    if (std::any_of(folders_.begin(), folders_.end(), same) || std::any_of(waiting.begin(), waiting.end(), same))
      continue;
    // A candidate that waits already keeps its notifications.
    if (const auto old = std::find_if(waiting_.begin(), waiting_.end(), same); old != waiting_.end()) {
      waiting.push_back(std::move(*old));
      waiting_.erase(old);
      continue;
    }
    waiting.push_back({path, {}});
    arm(waiting.back().arm, path);
  }
  // Candidates no longer named are dropped; folders that joined stay.
  for (auto& gone : waiting_) disarm(gone.arm);
  waiting_ = std::move(waiting);
  join_existing_candidates(now, at_start);
}

void ScreenshotWatcher::join_existing_candidates(WatchClock::time_point now, bool at_start) {
  // Armed before this look: a folder made after it is heard of.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (!is_folder(it->path)) {
      ++it;
      continue;
    }
    disarm(it->arm);
    std::filesystem::path path = std::move(it->path);
    it = waiting_.erase(it);
    join(std::move(path), now, at_start);
  }
}

void ScreenshotWatcher::join(std::filesystem::path path, WatchClock::time_point now, bool at_start) {
  Folder folder;
  folder.path = std::move(path);
  // Notifications first, then the listing: a file made in between is heard of.
  arm(folder.arm, folder.path);
  if (const auto info = folder_info_(folder.path); info && info->is_folder)
    folder.stamp = FolderStamp{info->device, info->inode, info->modified, info->changed};
  folder.stamp_since = now;
  folder.must_list = true;
  // What the folder holds when the watcher starts is old. A folder that joins
  // later (the first screenshot ever makes its folder) holds new files too:
  // those made or changed since the watcher started.
  for (auto& name : list_image_names(folder.path)) {
    if (!at_start) {
      const auto info = platform::file_info(folder.path / name);
      if (info && info->changed >= started_) continue;
    }
    folder.seen.insert(std::move(name));
  }
  folders_.push_back(std::move(folder));
  if (!at_start) scan(folders_.size() - 1, now);
}

void ScreenshotWatcher::refresh_candidates(WatchClock::time_point now) {
  take_candidates(candidate_source_(), now, /*at_start=*/false);
}

// --- notifications ---------------------------------------------------------------------

void ScreenshotWatcher::arm(Arm& arm, const std::filesystem::path& target) {
  if (!changes_) return;
  disarm(arm);
  // The folder itself, or the nearest folder above it that can be watched.
  for (std::filesystem::path at = target;;) {
    if (const auto id = changes_->watch(at)) {
      arm = Arm{id.value(), at, same_path(at, target)};
      return;
    }
    std::filesystem::path up = at.parent_path();
    if (up.empty() || up == at) return;
    at = std::move(up);
  }
}

void ScreenshotWatcher::disarm(Arm& arm) {
  if (changes_ && arm.id) changes_->unwatch(*arm.id);
  arm = {};
}

// Whether a change reported to `arm` matters for `target`: anything on the
// folder itself; above it, the folder's end, or an entry made on the way
// down to the target.
bool ScreenshotWatcher::concerns(const Arm& arm, const std::filesystem::path& target, const Change& change) {
  if (!arm.id || *arm.id != change.watch) return false;
  if (arm.on_folder || change.kind == platform::FolderChanges::Kind::FolderGone) return true;
  const std::filesystem::path below = target.lexically_relative(arm.at);
  return !below.empty() && *below.begin() == change.name;
}

std::vector<ScreenshotWatcher::Change> ScreenshotWatcher::wait_for_changes(WatchClock::time_point deadline) {
  if (changes_) return changes_->wait_until(deadline);
  std::this_thread::sleep_until(deadline);
  return {};
}

void ScreenshotWatcher::handle(const std::vector<Change>& changes, WatchClock::time_point now) {
  ++rounds_;
  using Kind = platform::FolderChanges::Kind;
  bool lost = false;
  bool candidates_changed = false;
  for (const auto& change : changes) {
    if (change.kind == Kind::Lost) {
      lost = true;
      continue;
    }
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      Folder& folder = folders_[i];
      if (!concerns(folder.arm, folder.path, change)) continue;
      if (folder.arm.on_folder && change.kind != Kind::FolderGone) {
        // A new or finished file: its sighting is now, not at the next poll.
        std::string name = change.name.string();
        if (!has_image_extension(name) || folder.seen.contains(name)) continue;
        if (!platform::file_info(folder.path / name)) continue;  // gone again already
        if (std::find(folder.unseen.begin(), folder.unseen.end(), name) == folder.unseen.end())
          folder.unseen.push_back(name);
        look_at(i, name, now);
      } else {
        // The folder went away, or came back: follow it, and list it afresh.
        arm(folder.arm, folder.path);
        folder.must_list = true;
        scan(i, now);
      }
    }
    for (auto& candidate : waiting_) {
      if (!concerns(candidate.arm, candidate.path, change)) continue;
      arm(candidate.arm, candidate.path);  // nearer to it now, or on it
      candidates_changed = true;
    }
  }
  if (lost) {
    // Some changes were dropped: start again from what the folders hold.
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      arm(folders_[i].arm, folders_[i].path);
      folders_[i].must_list = true;
      scan(i, now);
    }
    for (auto& candidate : waiting_) arm(candidate.arm, candidate.path);
    candidates_changed = true;
  }
  if (candidates_changed) join_existing_candidates(now, /*at_start=*/false);
  take_due_looks(now);
  announce_settled(now);
}

std::optional<WatchClock::time_point> ScreenshotWatcher::next_look() const {
  if (due_.empty()) return std::nullopt;
  return due_.top().at;
}

// --- looking at files ------------------------------------------------------------------

void ScreenshotWatcher::poll(WatchClock::time_point now) {
  ++rounds_;
  ++polls_;
  announcements_left_ = kMaxAnnouncementsPerPoll;
  // Candidates that came into being since join, with the files they gained
  // since the start; folders that vanished stay and simply list nothing.
  if (polls_ % kFolderRefreshPolls == 0) refresh_candidates(now);
  for (std::size_t i = 0; i < folders_.size(); ++i) scan(i, now);
  take_due_looks(now);
  announce_settled(now);
}

void ScreenshotWatcher::take_due_looks(WatchClock::time_point now) {
  while (!due_.empty() && due_.top().at <= now) {
    const Due due = due_.top();
    due_.pop();
    // A file that went away keeps the size it was sighted at: it is looked
    // at again only when a listing shows it.
    if (platform::file_info(folders_[due.folder].path / due.name)) look_at(due.folder, due.name, now);
  }
}

// The image names of the folder that are not seen yet. A folder is listed
// again when its metadata changed, or changed so recently that an entry made
// within the same timestamp tick could still be missing from the last
// listing, when a notification asks for it, and in any case every
// kFullListingPeriod; otherwise the last listing stands, and a poll of a
// folder of thousands of old screenshots costs one metadata read.
const std::vector<std::string>& ScreenshotWatcher::unseen_names(std::size_t index, WatchClock::time_point now) {
  Folder& folder = folders_[index];
  std::optional<FolderStamp> stamp;
  if (const auto info = folder_info_(folder.path); info && info->is_folder)
    stamp = FolderStamp{info->device, info->inode, info->modified, info->changed};
  if (stamp != folder.stamp) {
    // Another folder under the path now (or none, or one again): the
    // notifications follow the path, not the folder that was there.
    const bool replaced = stamp.has_value() != folder.stamp.has_value() ||
                          (stamp && (stamp->device != folder.stamp->device || stamp->inode != folder.stamp->inode));
    if (replaced) arm(folder.arm, folder.path);
    folder.stamp = stamp;
    folder.stamp_since = now;
    folder.listing_settled = false;
  }
  if (!folder.must_list && folder.listing_settled && now - folder.listed_at < kFullListingPeriod) {
    std::erase_if(folder.unseen, [&](const std::string& name) { return folder.seen.contains(name); });
    return folder.unseen;
  }
  folder.must_list = false;
  folder.listed_at = now;
  folder.listing_settled = now - folder.stamp_since >= kFolderSettledAfter;
  folder.unseen.clear();
  for (auto& name : list_image_names(folder.path))
    if (!folder.seen.contains(name)) folder.unseen.push_back(std::move(name));
  return folder.unseen;
}

void ScreenshotWatcher::scan(std::size_t index, WatchClock::time_point now) {
  for (const auto& name : unseen_names(index, now)) look_at(index, name, now);
}

// One sighting of a file. It settles when it shows the same non-zero size it
// showed at a sighting at least kWatchInterval before; sightings in between
// at that size change nothing, any other size starts the wait again.
void ScreenshotWatcher::look_at(std::size_t index, const std::string& name, WatchClock::time_point now) {
  Folder& folder = folders_[index];
  if (folder.seen.contains(name)) return;
  const std::uint64_t size = sighted_size(folder.path / name);
  const auto known = folder.sizes.find(name);
  if (size != 0 && known != folder.sizes.end() && known->second.size == size) {
    if (now - known->second.since < kWatchInterval) return;  // due for a look later
    folder.sizes.erase(known);
    folder.seen.insert(name);
    settled_.push_back({index, name, size, rounds_});
    return;
  }
  folder.sizes[name] = Sighting{size, now};
  if (size != 0) due_.push({now + kWatchInterval, index, name});
}

void ScreenshotWatcher::announce_settled(WatchClock::time_point now) {
  while (announcements_left_ > 0 && !settled_.empty()) {
    Settled next = std::move(settled_.front());
    settled_.pop_front();
    Folder& folder = folders_[next.folder];
    const std::filesystem::path path = folder.path / next.name;
    if (next.round != rounds_) {
      // It settled earlier and waited its turn: it must still hold its size,
      // or it is a file being written again and goes back to waiting.
      const std::uint64_t size = sighted_size(path);
      if (size != next.size) {
        folder.seen.erase(next.name);
        folder.unseen.push_back(next.name);
        look_at(next.folder, next.name, now);
        continue;
      }
    }
    announce(path, next.size);
    --announcements_left_;
  }
}

void ScreenshotWatcher::announce(const std::filesystem::path& path, std::uint64_t size) {
  // Too large to be shown, copied or opened: seen, but never a card.
  if (size > kMaxCaptureBytes) return;
  // Read afresh for every screenshot; one missed while the setting is off
  // stays seen and never becomes a card.
  if (!read_edit_captures(app_)) return;
  auto& quick = app_.state<QuickCards>();
  quick.add(quick.new_id(), path);
  // The quick page takes the waiting cards when it loads, or when woken.
  if (auto window = app_.get_window(common::kQuickWindow))
    (void)window->emit(common::kQuickWakeEvent, nullptr);
  else if (auto built = build_quick_window(app_); !built)
    common::report_dropped("the quick cards' window was not built", built.error());
}

// --- the thread ------------------------------------------------------------------------

void watch_screenshots(ScreenshotWatcher& watcher, const std::function<bool()>& go_on) {
  // A poll every 700 ms (the time a poll takes is not counted); in between,
  // notifications and files due for their second look wake the thread.
  auto next_poll = WatchClock::now() + kWatchInterval;
  while (go_on()) {
    auto deadline = next_poll;
    if (const auto look = watcher.next_look(); look && *look < deadline) deadline = *look;
    const auto changes = watcher.wait_for_changes(deadline);
    const auto now = WatchClock::now();
    watcher.handle(changes, now);
    if (now >= next_poll) {
      watcher.poll(now);
      next_poll = WatchClock::now() + kWatchInterval;
    }
  }
}

void watch_screenshots(shell::AppHandle app) {
  ScreenshotWatcher watcher(std::move(app));
  watch_screenshots(watcher, [] { return true; });
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));  // the loop above never ends
}

}  // namespace tessellane_desktop::capture
