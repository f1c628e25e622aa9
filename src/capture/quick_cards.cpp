#include "capture/quick_cards.h"

#include <thread>

#include "capture/images.h"
#include "capture/path_compare.h"
#include "capture/screenshot_folders.h"
#include "capture/settings.h"
#include "main/init_script.h"
#include "platform/files.h"
#include "shell/local_origin.h"

namespace tessellane_desktop::capture {

ScreenshotWatcher::ScreenshotWatcher(shell::AppHandle app, FolderSource find_folders)
    : app_(std::move(app)), find_folders_(std::move(find_folders)) {
  for (auto& folder : find_folders_()) watch_folder(std::move(folder));
}

ScreenshotWatcher::ScreenshotWatcher(shell::AppHandle app) : ScreenshotWatcher(std::move(app), find_screenshot_folders) {}

void ScreenshotWatcher::watch_folder(std::filesystem::path folder) {
  for (const auto& path : list_images(folder)) seen_.insert(path_key(path));
  folders_.push_back(std::move(folder));
}

void ScreenshotWatcher::poll() {
  ++polls_;
  if (polls_ % kFolderRefreshPolls == 0) {
    // Folders that appeared since (the first screenshot ever creates its
    // folder) join; folders that vanished stay and simply list nothing.
    for (auto& folder : find_folders_()) {
      bool known = false;
      for (const auto& watched : folders_) known = known || same_path(watched, folder);
      if (!known) watch_folder(std::move(folder));
    }
  }
  for (std::size_t i = 0; i < folders_.size(); ++i) {
    for (const auto& path : list_images(folders_[i])) {
      std::string key = path_key(path);
      if (seen_.contains(key)) continue;
      // Only files have a size worth comparing: a folder named like an image
      // never settles into a card.
      const auto info = platform::file_info(path);
      const std::uint64_t size = info && !info->is_folder ? info->size : 0;
      const auto known = sizes_.find(key);
      if (size != 0 && known != sizes_.end() && known->second == size) {
        sizes_.erase(known);
        seen_.insert(std::move(key));
        announce(path);
      } else {
        sizes_[std::move(key)] = size;
      }
    }
  }
}

void ScreenshotWatcher::announce(const std::filesystem::path& path) {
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

shell::Result<shell::Window> build_quick_window(const shell::AppHandle& app) {
  shell::WebviewWindowBuilder builder("quick", "quick/quick.html");
  builder.title("Capturas \xC2\xB7 Tessellane")
      .inner_size(272, 180)
      .resizable(false)
      .visible(false)
      .transparent(true)
      .decorations(false)
      .always_on_top(true)
      .focused(false)
      .skip_taskbar(true)
      .shadow(false);
  app::with_init_script(builder);
  builder.on_navigation(guard_local_navigation);
  return std::move(builder).build(app);
}

bool guard_local_navigation(const shell::Url& url) {
  if (url.has_host() && url.hostname() == shell::kLocalHost) return true;
  return url.scheme() == shell::kLocalScheme;
}

}  // namespace tessellane_desktop::capture
